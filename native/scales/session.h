#pragma once
// One conversation with a label scale: open the link, opening frame, command frames in order
// (stopping at the first one not accepted), closing frame. The caller serialises sessions.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/command.h"
#include "scales/link.h"
#include "scales/scale_types.h"

namespace zoziz::scales {

struct SessionSettings {
  std::uint32_t password = 0;
  LinkTiming timing{};
};

// The link password the build was configured with, and the real timing.
SessionSettings defaultSessionSettings();

// Runs one session whose command frames are built for the kind the opening found.
void runSession(const std::string& host, const ScaleClock& now, const SessionSettings& settings,
                const std::function<std::vector<Bytes>(ProtocolKind)>& commandFrames);

void ping_scale(const std::string& host, const ScaleClock& now, const SessionSettings& settings);
std::size_t upload_plus(const std::string& host, const ScaleClock& now, const std::vector<ScalePlu>& plus, bool clear,
                        const SessionSettings& settings);
std::size_t upload_hotkeys(const std::string& host, const ScaleClock& now, const std::vector<std::uint32_t>& keys,
                           const SessionSettings& settings);
std::size_t upload_label(const std::string& host, const ScaleClock& now, std::uint8_t slot, std::uint16_t width,
                         std::uint16_t height, const std::vector<LabelField>& fields, const Bytes& bitmap,
                         const SessionSettings& settings);

}  // namespace zoziz::scales
