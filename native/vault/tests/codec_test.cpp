#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/hex.h"
#include "vault/utf8.h"

namespace zoziz::vault {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Hex, WritesLowerCaseHighNibbleFirst) {
  EXPECT_EQ(toHex(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(toHex(std::vector<std::uint8_t>{0x00, 0x0f, 0xa5, 0xff}), "000fa5ff");
}

TEST(Hex, ReadsBothCasesAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    std::optional<std::vector<std::uint8_t>> want;
  };
  const std::vector<Case> cases = {
      {"", std::vector<std::uint8_t>{}},
      {"00ff", std::vector<std::uint8_t>{0x00, 0xff}},
      {"ABcdEf", std::vector<std::uint8_t>{0xab, 0xcd, 0xef}},
      {"abc", std::nullopt},  // odd length
      {"0g", std::nullopt},
      {"0 ", std::nullopt},
      {" 0", std::nullopt},
      {"+0", std::nullopt},
      {"-0", std::nullopt},
      {"0x00", std::nullopt},
      {std::string("0\0", 2), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fromHex(c.text), c.want) << '"' << c.text << '"';
}

TEST(Utf8, AcceptsWellFormedAndRefusesMalformed) {
  struct Case {
    std::string text;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii", true},
      {"Қазақша және русский ₸ 😀", true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\x80", false},              // lone continuation
      {"\xc0\xaf", false},          // overlong '/'
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xf5\x80\x80\x80", false},
      {"\xd0", false},      // truncated
      {"\xe2\x82", false},  // truncated
      {"\xd0\x41", false},  // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(isValidUtf8(bytes(c.text)), c.valid) << c.text;
}

}  // namespace
}  // namespace zoziz::vault
