#include "commands.h"

#include <iostream>

#include "lanes.h"
#include "print_job.h"
#include "socket_io.h"

namespace zoziz {

namespace {

printing::Spooler& systemSpooler() {
  static auto spooler = printing::makeCupsSpooler();
  return *spooler;
}

Json printRaw(const Args& args, CommandContext& ctx) {
  auto target = args.required<printing::PrinterTarget>("target");
  auto data = args.required<Bytes>("data");
  auto pace = args.optional<std::uint32_t>("pace");
  if (auto tooBig = printing::jobSizeError(data.size())) throw CommandError(*tooBig);
  try {
    ctx.lanes.run(Lanes::kPrint, [&] {
      printing::PrintEnv env{systemSpooler()};
      printing::printToTarget(target, data, pace, env);
    });
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception& e) {
    throw CommandError(e.what());
  }
  return nullptr;
}

Json listPrinters(const Args&, CommandContext& ctx) {
  return ctx.lanes.blocking([] {
    Json names = Json::array();
    try {
      for (auto& n : systemSpooler().printers()) names.push_back(std::move(n));
    } catch (const std::exception& e) {
      std::cerr << "[printing] printer list unavailable: " << e.what() << '\n';
      return Json::array();
    }
    return names;
  });
}

}  // namespace

std::vector<Command> printingCommands() {
  netio::ignoreSigpipe();
  return {
      {"print_raw", Family::Task, printRaw},
      {"list_printers", Family::Task, listPrinters},
  };
}

}  // namespace zoziz
