#include "serial/port_info.h"

namespace zoziz::serial {

PortInfo portKind(const PortDescription& d) {
  if (d.bus == "usb") return {d.name, "usb", d.vid.value_or(0), d.pid.value_or(0), d.product, d.manufacturer};
  if (d.bus == "pci" || d.bus == "bluetooth") return {d.name, d.bus, {}, {}, {}, {}};
  return {d.name, "unknown", {}, {}, {}, {}};
}

Json toJson(const PortInfo& p) {
  auto orNull = [](const auto& v) { return v ? Json(*v) : Json(nullptr); };
  return Json{{"name", p.name},
              {"kind", p.kind},
              {"vid", orNull(p.vid)},
              {"pid", orNull(p.pid)},
              {"product", orNull(p.product)},
              {"manufacturer", orNull(p.manufacturer)}};
}

bool isHiddenPortName(const std::string& name) { return name.rfind("/dev/tty.", 0) == 0; }

bool hasUart(const std::optional<std::string>& uartType) {
  if (!uartType) return true;
  std::string t = *uartType;
  while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
  return t != "0";
}

}  // namespace zoziz::serial
