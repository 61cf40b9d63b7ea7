#include "serial/commands.h"

#include "core/lanes.h"
#include "serial/port_info.h"
#include "serial/serial_service.h"

namespace zoziz {

namespace {

Json serialPorts(const Args&, CommandContext&) {
  Json list = Json::array();
  for (const auto& p : serial::listPorts()) list.push_back(serial::toJson(p));
  return list;
}

// The write runs in the serial lane, after the writes queued before it; a job that could not run
// to its end answers the text of its failure.
void serialWrite(const Args& args, CommandContext& ctx, Reply reply) {
  auto port = args.required<std::string>("port");
  auto baud = args.required<std::uint32_t>("baud");
  auto data = args.required<Bytes>("data");
  ctx.lanes.post(
      Lanes::kSerial, std::move(reply),
      [port = std::move(port), baud, data = std::move(data)] {
        serial::processSerialService().write(port, baud, data);
      },
      "serial job failed");
}

// Not behind the queued writes nor behind long work: it waits only for a write under way, and does
// so in a lane of its own, so no command task waits for the port.
void serialClose(const Args&, CommandContext& ctx, Reply reply) {
  ctx.lanes.post(
      Lanes::kSerialClose, std::move(reply), [] { serial::processSerialService().close(); }, "serial job failed");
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
