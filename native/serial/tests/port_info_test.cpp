#include "serial/port_info.h"

#include <gtest/gtest.h>

#include <fstream>

#include "serial/port_names.h"

namespace zoziz::serial {
namespace {

TEST(PortKind, KeepsUsbDetailsOnlyForUsb) {
  struct Case {
    PortDescription in;
    PortInfo out;
  };
  for (const auto& c : std::vector<Case>{
           {{"/dev/ttyUSB0", "usb", 0x0403, 0x6001, "FT232R", "FTDI"},
            {"/dev/ttyUSB0", "usb", 0x0403, 0x6001, "FT232R", "FTDI"}},
           {{"/dev/ttyACM0", "usb", 0x1A86, 0x7523, std::nullopt, std::nullopt},
            {"/dev/ttyACM0", "usb", 0x1A86, 0x7523, std::nullopt, std::nullopt}},
           {{"/dev/ttyS4", "pci", 1, 2, "x", "y"}, {"/dev/ttyS4", "pci", {}, {}, {}, {}}},
           {{"/dev/rfcomm0", "bluetooth", {}, {}, {}, {}}, {"/dev/rfcomm0", "bluetooth", {}, {}, {}, {}}},
           {{"/dev/ttyS0", "", {}, {}, {}, {}}, {"/dev/ttyS0", "unknown", {}, {}, {}, {}}},
           {{"/dev/ttyS1", "platform", 5, 6, "p", "m"}, {"/dev/ttyS1", "unknown", {}, {}, {}, {}}},
       })
    EXPECT_EQ(portKind(c.in), c.out) << c.in.name;
}

TEST(PortInfoJson, HasAllSixFieldsWithNulls) {
  EXPECT_EQ(toJson({"/dev/ttyS0", "unknown", {}, {}, {}, {}}),
            Json::parse(
                R"({"name":"/dev/ttyS0","kind":"unknown","vid":null,"pid":null,"product":null,"manufacturer":null})"));
  EXPECT_EQ(toJson({"/dev/ttyUSB0", "usb", 1027, 24577, "FT232R", {}})["pid"], 24577);
}

TEST(PortNames, WindowsNamesMapToLinuxDevices) {
  EXPECT_EQ(portNameDevice("COM1"), "/dev/ttyS0");
  EXPECT_EQ(portNameDevice("com12"), "/dev/ttyS11");
  EXPECT_EQ(portNameDevice("LPT1"), "/dev/lp0");
  EXPECT_EQ(portNameDevice("COM0"), std::nullopt);
  EXPECT_EQ(portNameDevice("/dev/ttyUSB0"), std::nullopt);
  EXPECT_TRUE(isHiddenPortName("/dev/tty.usbserial"));
  EXPECT_FALSE(isHiddenPortName("/dev/ttyUSB0"));
}

TEST(PhantomPorts, SerialCorePortsWithoutAUartAreNotHardware) {
  struct Case {
    std::optional<std::string> type;
    bool hardware;
  };
  for (const auto& c :
       std::vector<Case>{{"0\n", false}, {"0", false}, {"4\n", true}, {"1", true}, {std::nullopt, true}})
    EXPECT_EQ(hasUart(c.type), c.hardware) << c.type.value_or("(none)");
}

TEST(ListPorts, EnumeratesDeviceNodesOfThisMachine) {
  for (const auto& p : listPorts()) {
    EXPECT_EQ(p.name.rfind("/dev/", 0), 0u) << p.name;
    EXPECT_FALSE(isHiddenPortName(p.name));
    // What this machine's kernel says of the port: never a placeholder.
    std::ifstream type("/sys/class/tty/" + p.name.substr(5) + "/type");
    std::string t;
    if (type >> t) {
      EXPECT_NE(t, "0") << p.name;
    }
  }
}

}  // namespace
}  // namespace zoziz::serial
