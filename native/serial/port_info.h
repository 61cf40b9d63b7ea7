#pragma once
// One serial port as serial_ports lists it, and how a platform description becomes one.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command.h"

namespace zoziz::serial {

// What the platform tells about a port: its device name, the bus it hangs on ("usb", "pci",
// "bluetooth" or anything else) and, for USB, the ids and texts of the USB device.
struct PortDescription {
  std::string name;
  std::string bus;
  std::optional<std::uint16_t> vid, pid;
  std::optional<std::string> product, manufacturer;
};

struct PortInfo {
  std::string name;
  std::string kind;
  std::optional<std::uint16_t> vid, pid;
  std::optional<std::string> product, manufacturer;
  bool operator==(const PortInfo&) const = default;
};

PortInfo portKind(const PortDescription& d);
Json toJson(const PortInfo& p);

// Names the register never offers (the call-in devices of other systems).
bool isHiddenPortName(const std::string& name);

// A port of the kernel's serial core (ttyS and the like) tells its UART type in sysfs ("type");
// type 0 means no UART answered: the kernel keeps such ports whether or not hardware is behind
// them. Ports without that attribute (USB, ACM, RFCOMM) have hardware by being there.
bool hasUart(const std::optional<std::string>& uartType);

// The ports present, in enumeration order, hidden names left out. Throws std::runtime_error
// with the platform's text when the ports cannot be enumerated.
std::vector<PortInfo> listPorts();

}  // namespace zoziz::serial
