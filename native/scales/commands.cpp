// scale_ping, scale_upload, scale_hotkeys, scale_label: arguments are decoded and checked here,
// in the command task, so a refusal answers at once; the conversation itself runs in the scale
// lane, which lets one session run at a time from resolving the host to closing the socket.

#include <exception>
#include <string>
#include <utility>

#include "core/lanes.h"
#include "scales/commands.h"
#include "scales/decode.h"
#include "scales/frames.h"

namespace zoziz {
namespace scales {
namespace {

// Posts the conversation to the scale lane with the call's reply; the lane answers when it ends.
template <class F>
void converse(CommandContext& ctx, Reply reply, F job) {
  ctx.lanes.post(
      Lanes::kScale, std::move(reply),
      [job = std::move(job)]() -> Json {
        try {
          return job();
        } catch (const CommandError&) {
          throw;
        } catch (const std::exception& e) {
          throw CommandError(std::string("scale job failed: ") + e.what());
        }
      },
      "scale job failed");
}

Command ping(const SessionSettings& s) {
  return {"scale_ping", Family::Task, [s](const Args& args, CommandContext& ctx, Reply reply) {
            auto host = args.required<std::string>("host");
            auto now = args.required<ScaleClock>("now");
            converse(ctx, std::move(reply), [host, now, s] {
              ping_scale(host, now, s);
              return Json(nullptr);
            });
          }};
}

Command upload(const SessionSettings& s) {
  return {"scale_upload", Family::Task, [s](const Args& args, CommandContext& ctx, Reply reply) {
            auto host = args.required<std::string>("host");
            auto now = args.required<ScaleClock>("now");
            auto plus = args.required<std::vector<ScalePlu>>("plus");
            auto clear = args.required<bool>("clear");
            // A number wider than its field would keep only its low digits and land on another
            // item's record on the scale.
            for (const auto& plu : plus)
              if (!pluFits(plu)) throw CommandError(kBadPlu);
            converse(ctx, std::move(reply), [host, now, plus = std::move(plus), clear, s] {
              return Json(upload_plus(host, now, plus, clear, s));
            });
          }};
}

Command hotkeys(const SessionSettings& s) {
  return {"scale_hotkeys", Family::Task, [s](const Args& args, CommandContext& ctx, Reply reply) {
            auto host = args.required<std::string>("host");
            auto now = args.required<ScaleClock>("now");
            auto keys = args.required<std::vector<std::uint32_t>>("keys");
            if (keys.empty() || keys.size() > kMaxHotkeys) throw CommandError(kBadHotkeys);
            converse(ctx, std::move(reply),
                     [host, now, keys = std::move(keys), s] { return Json(upload_hotkeys(host, now, keys, s)); });
          }};
}

Command label(const SessionSettings& s) {
  return {"scale_label", Family::Task, [s](const Args& args, CommandContext& ctx, Reply reply) {
            auto host = args.required<std::string>("host");
            auto now = args.required<ScaleClock>("now");
            auto slot = args.required<std::uint8_t>("slot");
            auto width = args.required<std::uint16_t>("width");
            auto height = args.required<std::uint16_t>("height");
            auto fields = args.required<std::vector<LabelField>>("fields");
            auto bitmap = args.required<Bytes>("bitmap");
            if (!label_frames(ProtocolKind::Classic, slot, width, height, fields, bitmap))
              throw CommandError(kBadLabel);
            converse(ctx, std::move(reply),
                     [host, now, slot, width, height, fields = std::move(fields), bitmap = std::move(bitmap), s] {
                       return Json(upload_label(host, now, slot, width, height, fields, bitmap, s));
                     });
          }};
}

}  // namespace

std::vector<Command> scaleCommandsWith(const SessionSettings& settings) {
  return {ping(settings), upload(settings), hotkeys(settings), label(settings)};
}

}  // namespace scales

std::vector<Command> scaleCommands() { return scales::scaleCommandsWith(scales::defaultSessionSettings()); }

}  // namespace zoziz
