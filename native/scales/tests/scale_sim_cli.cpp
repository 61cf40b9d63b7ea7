// The label-scale simulator as a program, for the interface's end-to-end tests: it plays a scale
// on a loopback address until its standard input closes. Each line "dump" on standard input is
// answered with one JSON line of what the scale holds (records, hot keys, label); "ready" is
// printed once the socket is bound.
//   zoziz_scale_sim ADDRESS [SILENT_FROM]
// SILENT_FROM: command frames from this arrival number on (0 = the first) get no reply.
#include <iostream>
#include <string>

#include "core/command.h"
#include "scales/tests/scale_simulator.h"

namespace {

using zoziz::Json;
using zoziz::scales::testing::FrameAction;
using zoziz::scales::testing::ScaleSimulator;

Json held(const ScaleSimulator& scale) {
  Json records = Json::array();
  for (const auto& r : scale.records()) {
    records.push_back({{"name", r.name},
                       {"lfCode", r.lfCode},
                       {"code", r.code},
                       {"price", r.price},
                       {"dept", r.dept},
                       {"barcodeType", r.barcodeType},
                       {"shelfDays", r.shelfDays}});
  }
  auto label = scale.label();
  return {{"records", records},
          {"hotkeys", scale.hotkeys()},
          {"label", {{"header", label.header}, {"stream", label.stream}}},
          {"datagrams", scale.datagrams().size()}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: zoziz_scale_sim ADDRESS [SILENT_FROM]\n";
    return 2;
  }
  ScaleSimulator::Options options;
  options.address = argv[1];
  if (argc > 2) {
    const std::size_t from = std::stoul(argv[2]);
    for (std::size_t n = from; n < from + 10'000; ++n) options.actions[n] = FrameAction{FrameAction::Silent};
  }
  ScaleSimulator scale(options);
  std::cout << "ready" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "dump") std::cout << held(scale).dump() << std::endl;
  }
  return 0;
}
