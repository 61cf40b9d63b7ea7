#pragma once
// Which device a "path" printer target names. Windows port names keep working on Linux:
// COMn is the serial port /dev/ttyS{n-1}, LPTn the parallel port /dev/lp{n-1}; the Linux
// device forms /dev/usb/lpN, /dev/lpN, /dev/ttySN, /dev/ttyUSBN and /dev/ttyACMN are taken too.

#include <optional>
#include <string>
#include <string_view>

#include "serial/port_names.h"

namespace zoziz::printing {

struct PrinterDevice {
  enum class Kind { Device, Share };
  Kind kind;
  // For Device: the device file to open; for Share: the share path as given.
  std::string path;
  bool operator==(const PrinterDevice&) const = default;
};

// Classifies an already trimmed path; nullopt when it is no printer port. `deviceDir` is where
// the device files live ("/dev"; tests point it at a folder of their own).
std::optional<PrinterDevice> classifyPrinterPath(std::string_view trimmed, std::string_view deviceDir = "/dev");

}  // namespace zoziz::printing
