#include "printer_path.h"

#include <array>
#include <cctype>

namespace zoziz::printing {

namespace {

bool iequalsPrefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// 1-3 ASCII digits; their value, or -1.
int smallNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 3) return -1;
  int v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// COMn / LPTn -> the Linux device under deviceDir.
std::string portDevice(std::string_view port, std::string_view deviceDir) {
  int n = smallNumber(port.substr(3));
  const char* base = iequalsPrefix(port, "COM") ? "/ttyS" : "/lp";
  return std::string(deviceDir) + base + std::to_string(n - 1);
}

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
    if (smallNumber(text.substr(form.size())) < 0) continue;
    return std::string(deviceDir) + std::string(text.substr(4));
  }
  return std::nullopt;
}

}  // namespace

bool isPortName(std::string_view text) {
  if (!iequalsPrefix(text, "COM") && !iequalsPrefix(text, "LPT")) return false;
  int n = smallNumber(text.substr(3));
  return n >= 1 && n <= 255;
}

std::optional<PrinterDevice> classifyPrinterPath(std::string_view text, std::string_view deviceDir) {
  using Kind = PrinterDevice::Kind;
  if (isPortName(text)) return PrinterDevice{Kind::Device, portDevice(text, deviceDir)};
  if (text.size() >= 4 && text.substr(0, 4) == "\\\\.\\") {
    auto rest = text.substr(4);
    if (!isPortName(rest)) return std::nullopt;
    return PrinterDevice{Kind::Device, portDevice(rest, deviceDir)};
  }
  if (text.size() >= 2 && text.substr(0, 2) == "\\\\") {
    if (!isShare(text.substr(2))) return std::nullopt;
    return PrinterDevice{Kind::Share, std::string(text)};
  }
  if (auto dev = linuxDevice(text, deviceDir)) return PrinterDevice{Kind::Device, *dev};
  return std::nullopt;
}

}  // namespace zoziz::printing
