#include "scales/session.h"

#include "scales/frames.h"
#include "scales/scale_settings.h"

namespace zoziz::scales {

SessionSettings defaultSessionSettings() { return SessionSettings{kScaleLinkPassword, LinkTiming{}}; }

void runSession(const std::string& host, const ScaleClock& now, const SessionSettings& settings,
                const std::function<std::vector<Bytes>(ProtocolKind)>& commandFrames) {
  ScaleLink link(host, settings.timing);
  const ProtocolKind kind = link.handshake(settings.password, now);
  try {
    for (const Bytes& frame : commandFrames(kind)) link.sendExpectAck(frame);
  } catch (...) {
    link.close(settings.password);
    throw;
  }
  link.close(settings.password);
}

void ping_scale(const std::string& host, const ScaleClock& now, const SessionSettings& settings) {
  runSession(host, now, settings, [](ProtocolKind) { return std::vector<Bytes>{}; });
}

std::size_t upload_plus(const std::string& host, const ScaleClock& now, const std::vector<ScalePlu>& plus, bool clear,
                        const SessionSettings& settings) {
  runSession(host, now, settings, [&](ProtocolKind kind) {
    std::vector<Bytes> frames;
    if (clear) frames.push_back(clear_frame(kind));
    for (Bytes& f : plu_frames(kind, plus)) frames.push_back(std::move(f));
    return frames;
  });
  return plus.size();
}

std::size_t upload_hotkeys(const std::string& host, const ScaleClock& now, const std::vector<std::uint32_t>& keys,
                           const SessionSettings& settings) {
  runSession(host, now, settings, [&](ProtocolKind kind) { return hotkey_frames(kind, keys); });
  return keys.size();
}

std::size_t upload_label(const std::string& host, const ScaleClock& now, std::uint8_t slot, std::uint16_t width,
                         std::uint16_t height, const std::vector<LabelField>& fields, const Bytes& bitmap,
                         const SessionSettings& settings) {
  std::size_t sent = 0;
  runSession(host, now, settings, [&](ProtocolKind kind) {
    auto frames = label_frames(kind, slot, width, height, fields, bitmap);
    if (!frames) throw CommandError(kBadLabel);
    sent = frames->size();
    return std::move(*frames);
  });
  return sent;
}

}  // namespace zoziz::scales
