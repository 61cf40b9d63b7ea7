#include "printing/printer_path.h"

#include <array>

namespace zoziz::printing {

namespace {

bool isShare(std::string_view rest) {
  for (char c : rest)
    if (c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return false;
  auto cut = rest.find('\\');
  if (cut == std::string_view::npos) return false;
  auto server = rest.substr(0, cut);
  auto printer = rest.substr(cut + 1);
  if (server.empty() || printer.empty() || printer.find('\\') != std::string_view::npos) return false;
  return server != "." && server != "?";
}

// /dev/usb/lpN and friends: the device folder part is replaced by deviceDir.
std::optional<std::string> linuxDevice(std::string_view text, std::string_view deviceDir) {
  static constexpr std::array<std::string_view, 5> kForms = {"/dev/usb/lp", "/dev/lp", "/dev/ttyS", "/dev/ttyUSB",
                                                             "/dev/ttyACM"};
  for (auto form : kForms) {
    if (text.substr(0, form.size()) != form) continue;
    if (smallDecimal(text.substr(form.size())) < 0) continue;
    return std::string(deviceDir) + std::string(text.substr(4));
  }
  return std::nullopt;
}

}  // namespace

std::optional<PrinterDevice> classifyPrinterPath(std::string_view text, std::string_view deviceDir) {
  using Kind = PrinterDevice::Kind;
  if (auto dev = portNameDevice(text, deviceDir)) return PrinterDevice{Kind::Device, *dev};
  if (text.size() >= 4 && text.substr(0, 4) == "\\\\.\\") {
    auto rest = text.substr(4);
    auto dev = portNameDevice(rest, deviceDir);
    if (!dev) return std::nullopt;
    return PrinterDevice{Kind::Device, *dev};
  }
  if (text.size() >= 2 && text.substr(0, 2) == "\\\\") {
    if (!isShare(text.substr(2))) return std::nullopt;
    return PrinterDevice{Kind::Share, std::string(text)};
  }
  if (auto dev = linuxDevice(text, deviceDir)) return PrinterDevice{Kind::Device, *dev};
  return std::nullopt;
}

}  // namespace zoziz::printing
