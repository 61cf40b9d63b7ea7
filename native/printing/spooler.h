#pragma once
// The system print spooler behind one seam: the register only needs the printer names and one
// RAW document per submission. CUPS serves it on Linux; tests use a fake.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace zoziz::printing {

struct SpoolerError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Spooler {
 public:
  virtual ~Spooler() = default;
  // The installed printers, in the spooler's order; throws SpoolerError when it cannot list.
  virtual std::vector<std::string> printers() = 0;
  // Submits one RAW document titled `title` holding `data` unchanged to `printer`.
  // Refused with the spooler's description of what failed.
  virtual Result<> submit(const std::string& printer, const std::string& title, std::span<const std::uint8_t> data) = 0;
};

// The local CUPS scheduler (CUPS_SERVER and client.conf choose which, as for lp).
std::unique_ptr<Spooler> makeCupsSpooler();

// One document of MIME type `format` (CUPS converts it for the printer) with job options
// (name, value) to a CUPS queue; refused with the scheduler's description of what failed.
Result<> submitToCups(const std::string& printer, const std::string& title, std::span<const std::uint8_t> data,
                      const char* format, const std::vector<std::pair<std::string, std::string>>& options = {});

}  // namespace zoziz::printing
