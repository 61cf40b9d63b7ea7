// Serial ports from udev: tty devices backed by real hardware (or a Bluetooth RFCOMM link);
// the kernel's placeholder ttyS ports with no UART behind them are left out.
#include <libudev.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "net/socket_io.h"
#include "serial/port_info.h"

namespace zoziz::serial {

namespace {

std::optional<std::string> attr(udev_device* d, const char* name) {
  const char* v = udev_device_get_sysattr_value(d, name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::uint16_t> hexId(udev_device* d, const char* name) {
  auto v = attr(d, name);
  if (!v) return std::nullopt;
  char* end = nullptr;
  unsigned long n = std::strtoul(v->c_str(), &end, 16);
  if (end == v->c_str() || n > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(n);
}

PortDescription describe(udev_device* tty, const std::string& node) {
  PortDescription d{node, "", {}, {}, {}, {}};
  if (node.rfind("/dev/rfcomm", 0) == 0) {
    d.bus = "bluetooth";
    return d;
  }
  if (udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device")) {
    d.bus = "usb";
    d.vid = hexId(usb, "idVendor");
    d.pid = hexId(usb, "idProduct");
    d.product = attr(usb, "product");
    d.manufacturer = attr(usb, "manufacturer");
  } else if (udev_device_get_parent_with_subsystem_devtype(tty, "pci", nullptr)) {
    d.bus = "pci";
  } else if (udev_device_get_parent_with_subsystem_devtype(tty, "bluetooth", nullptr)) {
    d.bus = "bluetooth";
  }
  return d;
}

}  // namespace

std::vector<PortInfo> listPorts() {
  std::unique_ptr<udev, decltype(&udev_unref)> ctx(udev_new(), &udev_unref);
  if (!ctx) throw std::runtime_error(netio::errorText(errno ? errno : ENOSYS));
  std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> en(udev_enumerate_new(ctx.get()),
                                                                      &udev_enumerate_unref);
  if (!en) throw std::runtime_error(netio::errorText(errno ? errno : ENOMEM));
  udev_enumerate_add_match_subsystem(en.get(), "tty");
  if (int rc = udev_enumerate_scan_devices(en.get()); rc < 0) throw std::runtime_error(netio::errorText(-rc));

  std::vector<PortInfo> ports;
  udev_list_entry* entry;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(en.get())) {
    std::unique_ptr<udev_device, decltype(&udev_device_unref)> dev(
        udev_device_new_from_syspath(ctx.get(), udev_list_entry_get_name(entry)), &udev_device_unref);
    if (!dev) continue;
    const char* node = udev_device_get_devnode(dev.get());
    if (!node) continue;
    std::string name(node);
    // Virtual terminals and pseudo-terminals have no parent device; RFCOMM links neither.
    if (!udev_device_get_parent(dev.get()) && name.rfind("/dev/rfcomm", 0) != 0) continue;
    if (isHiddenPortName(name)) continue;
    if (!hasUart(attr(dev.get(), "type"))) continue;  // a ttyS with nothing behind it
    ports.push_back(portKind(describe(dev.get(), name)));
  }
  return ports;
}

}  // namespace zoziz::serial
