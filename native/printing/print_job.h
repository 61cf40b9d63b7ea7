#pragma once
// One print_raw job: the target it goes to and how its bytes are handed over.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "core/command.h"
#include "core/result.h"
#include "printing/spooler.h"

namespace zoziz::printing {

inline constexpr std::size_t kMaxPrintJobBytes = 4'194'304;
inline constexpr const char* kSpoolerDocumentName = "Orvanta чек";

struct NoPrinter {};
struct NetworkPrinter {
  std::string host;
  std::uint16_t port;
};
struct SystemPrinter {
  std::string name;
};
struct PathPrinter {
  std::string path;
};
using PrinterTarget = std::variant<NoPrinter, NetworkPrinter, SystemPrinter, PathPrinter>;

// What a job may reach besides the target: the spooler, where device files live, and how long
// a device or network printer may take no byte (or leave bytes unacknowledged) before the job
// fails with a time-out.
struct PrintEnv {
  Spooler& spooler;
  std::string deviceDir = "/dev";
  std::chrono::milliseconds sendTimeout{10'000};
};

// Refused with "Слишком большое задание печати: {n} байт" when the job is over the limit.
Result<> checkJobSize(std::size_t length);

// Sends the job to its target, paced when `pace` is given and above 0. Throws CommandError
// with the answer's text on failure. The caller holds the print lane.
void printToTarget(const PrinterTarget& target, std::span<const std::uint8_t> data, std::optional<std::uint32_t> pace,
                   PrintEnv& env);

}  // namespace zoziz::printing

namespace zoziz {
template <>
struct Decode<printing::PrinterTarget> {
  static printing::PrinterTarget from(const Json& v);
};
}  // namespace zoziz
