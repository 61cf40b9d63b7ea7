#include "commands.h"

#include "lanes.h"
#include "port_info.h"
#include "serial_service.h"

namespace zoziz {

namespace {

// A job that could not run to its end answers the text of its failure.
template <class F>
void onSerialLane(CommandContext& ctx, F&& fn) {
  try {
    ctx.lanes.run(Lanes::kSerial, std::forward<F>(fn));
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  } catch (...) {
    throw CommandError("serial job failed");
  }
}

Json serialPorts(const Args&, CommandContext&) {
  try {
    Json list = Json::array();
    for (const auto& p : serial::listPorts()) list.push_back(serial::toJson(p));
    return list;
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
}

Json serialWrite(const Args& args, CommandContext& ctx) {
  auto port = args.required<std::string>("port");
  auto baud = args.required<std::uint32_t>("baud");
  auto data = args.required<Bytes>("data");
  onSerialLane(ctx, [&] { serial::processSerialService().write(port, baud, data); });
  return nullptr;
}

Json serialClose(const Args&, CommandContext& ctx) {
  onSerialLane(ctx, [] { serial::processSerialService().close(); });
  return nullptr;
}

}  // namespace

std::vector<Command> serialCommands() {
  return {
      {"serial_ports", Family::Task, serialPorts},
      {"serial_write", Family::Task, serialWrite},
      {"serial_close", Family::Task, serialClose},
  };
}

}  // namespace zoziz
