#include "commands.h"

#include "lanes.h"
#include "massak_reader.h"
#include "socket_io.h"

namespace zoziz {

namespace {

Json massakWeight(const Args& args, CommandContext& ctx) {
  auto host = args.required<std::string>("host");
  auto port = args.optional<std::uint16_t>("port").value_or(massak::kDefaultPort);
  try {
    auto reading = ctx.lanes.blocking([&] { return massak::readMassakScale(host, port); });
    Json answer = Json::object();
    answer["grams"] = reading.grams;
    answer["stable"] = reading.stable;
    return answer;
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
}

}  // namespace

std::vector<Command> massakCommands() {
  netio::ignoreSigpipe();
  return {{"massak_weight", Family::Task, massakWeight}};
}

}  // namespace zoziz
