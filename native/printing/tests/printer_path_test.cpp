#include "printing/printer_path.h"

#include <gtest/gtest.h>

#include "net/ascii_text.h"

namespace zoziz::printing {
namespace {

using Kind = PrinterDevice::Kind;

struct PathCase {
  const char* path;
  std::optional<PrinterDevice> device;
};

class ClassifyPrinterPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(ClassifyPrinterPath, MapsToTheLinuxDevice) {
  auto& c = GetParam();
  EXPECT_EQ(classifyPrinterPath(trimAscii(c.path)), c.device) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ClassifyPrinterPath,
    ::testing::Values(PathCase{"com7", PrinterDevice{Kind::Device, "/dev/ttyS6"}},
                      PathCase{" LPT2 ", PrinterDevice{Kind::Device, "/dev/lp1"}},
                      PathCase{"COM007", PrinterDevice{Kind::Device, "/dev/ttyS6"}},
                      PathCase{"COM255", PrinterDevice{Kind::Device, "/dev/ttyS254"}},
                      PathCase{"\\\\.\\COM3", PrinterDevice{Kind::Device, "/dev/ttyS2"}},
                      PathCase{"/dev/usb/lp0", PrinterDevice{Kind::Device, "/dev/usb/lp0"}},
                      PathCase{"/dev/ttyUSB1", PrinterDevice{Kind::Device, "/dev/ttyUSB1"}},
                      PathCase{"/dev/ttyACM0", PrinterDevice{Kind::Device, "/dev/ttyACM0"}},
                      PathCase{"/dev/lp0", PrinterDevice{Kind::Device, "/dev/lp0"}},
                      PathCase{"\\\\компьютер\\принтер", PrinterDevice{Kind::Share, "\\\\компьютер\\принтер"}},
                      PathCase{"COM0", std::nullopt}, PathCase{"COM256", std::nullopt},
                      PathCase{"COM1000", std::nullopt}, PathCase{"COM", std::nullopt}, PathCase{"COM3:", std::nullopt},
                      PathCase{"\\\\.\\USB001", std::nullopt}, PathCase{"\\\\компьютер", std::nullopt},
                      PathCase{"\\\\компьютер\\", std::nullopt}, PathCase{"\\\\компьютер\\a\\b", std::nullopt},
                      PathCase{"\\\\.\\x", std::nullopt}, PathCase{"\\\\?\\x", std::nullopt},
                      PathCase{"\\\\компьютер\\p:1", std::nullopt}, PathCase{"/dev/sda", std::nullopt},
                      PathCase{"/dev/ttyS0/../sda", std::nullopt}, PathCase{"/etc/passwd", std::nullopt},
                      PathCase{"", std::nullopt}));

TEST(ClassifyPrinterPath, DeviceFolderIsReplaceable) {
  EXPECT_EQ(classifyPrinterPath("COM1", "/tmp/x"), (PrinterDevice{Kind::Device, "/tmp/x/ttyS0"}));
  EXPECT_EQ(classifyPrinterPath("/dev/usb/lp3", "/tmp/x"), (PrinterDevice{Kind::Device, "/tmp/x/usb/lp3"}));
}

}  // namespace
}  // namespace zoziz::printing
