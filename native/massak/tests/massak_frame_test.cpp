#include "massak/massak_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace zoziz::massak {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frameOf(const Bytes& body) {
  Bytes f = {0xF8, 0x55, 0xCE, std::uint8_t(body.size()), std::uint8_t(body.size() >> 8)};
  for (auto b : body) f.push_back(b);  // GCC 12 takes an insert after the list for an overflow
  auto crc = massakCrc(body);
  f.push_back(std::uint8_t(crc));
  f.push_back(std::uint8_t(crc >> 8));
  return f;
}

TEST(MassakCrc, CheckValues) {
  EXPECT_EQ(massakCrc(Bytes{0xA0}), 0x00A0);
  EXPECT_EQ(massakCrc(Bytes{'a', 'b', 'c'}), 0x1EE4);
  // Followed by two zero bytes it is the XMODEM CRC of the message: "123456789" gives 0x31C3.
  Bytes msg = {'1', '2', '3', '4', '5', '6', '7', '8', '9', 0, 0};
  EXPECT_EQ(massakCrc(msg), 0x31C3);
  EXPECT_EQ(massakCrc(Bytes{}), 0);
}

TEST(MassakRequest, IsTheFixedWeightFrame) {
  EXPECT_EQ(Bytes(kWeightRequest.begin(), kWeightRequest.end()), frameOf({0xA0}));
}

TEST(FrameComplete, FollowsTheLengthField) {
  EXPECT_FALSE(frameComplete(Bytes{0xF8, 0x55, 0xCE, 0x05}));
  EXPECT_FALSE(frameComplete(Bytes(11, 0x05)));  // its length field says 0x0505 body bytes
  Bytes twelve = {0xF8, 0x55, 0xCE, 0x05, 0x00, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_TRUE(frameComplete(twelve));
  twelve.pop_back();
  EXPECT_FALSE(frameComplete(twelve));
}

struct ReplyCase {
  std::string name;
  Bytes reply;
  std::variant<WeightReading, std::string> result;
};

class ParseReply : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(ParseReply, AnswersTheReadingOrItsWord) {
  auto got = parseReply(GetParam().reply);
  ASSERT_EQ(got.index(), GetParam().result.index());
  if (auto* w = std::get_if<WeightReading>(&got)) {
    // Exact: the factor is applied in double precision without rounding.
    EXPECT_EQ(w->grams, std::get<WeightReading>(GetParam().result).grams);
    EXPECT_EQ(w->stable, std::get<WeightReading>(GetParam().result).stable);
  } else {
    EXPECT_EQ(std::get<std::string>(got), std::get<std::string>(GetParam().result));
  }
}

Bytes corrupted(Bytes f, std::size_t at) {
  f[at] ^= 0x01;
  return f;
}
Bytes withTail(Bytes f) {
  f.insert(f.end(), {0xDE, 0xAD});
  return f;
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ParseReply,
    ::testing::Values(
        ReplyCase{"StableWeight", frameOf({0x10, 0x93, 0x1C, 0x00, 0x00, 0x00, 0x01}), WeightReading{731.5, true}},
        ReplyCase{"TenthsAreNotRounded", frameOf({0x10, 3, 0, 0, 0, 0, 1}), WeightReading{0.30000000000000004, true}},
        ReplyCase{"NegativeTens", frameOf({0x10, 0x06, 0xFF, 0xFF, 0xFF, 2, 1}), WeightReading{-2500, true}},
        ReplyCase{"Kilograms", frameOf({0x10, 2, 0, 0, 0, 4, 1, 0x99}), WeightReading{2000, true}},
        ReplyCase{"Unstable", frameOf({0x10, 1, 0, 0, 0, 1, 2}), WeightReading{1, false}},
        ReplyCase{"TrailingBytesIgnored", withTail(frameOf({0x10, 1, 0, 0, 0, 3, 1})), WeightReading{100, true}},
        ReplyCase{"UnknownDivision", frameOf({0x10, 1, 0, 0, 0, 7, 1}), std::string("деление 7")},
        ReplyCase{"DivisionFive", frameOf({0x10, 1, 0, 0, 0, 5, 1}), std::string("деление 5")},
        ReplyCase{"ShortWeightBody", frameOf({0x10, 1, 0, 0, 0, 1}), std::string("bad-reply")},
        ReplyCase{"ScaleError", frameOf({0x28, 0x0A}), std::string("ошибка весов 0x0a")},
        ReplyCase{"ScaleErrorWithoutCode", frameOf({0x28}), std::string("ошибка весов 0x00")},
        ReplyCase{"Nack", frameOf({0xF0}), std::string("nack")},
        ReplyCase{"UnknownKind", frameOf({0x11, 0, 0}), std::string("bad-reply")},
        ReplyCase{"EmptyBody", frameOf({}), std::string("bad-reply")},
        ReplyCase{"WrongChecksum", corrupted(frameOf({0x10, 1, 0, 0, 0, 1, 1}), 13), std::string("bad-crc")},
        ReplyCase{"WrongHeader", corrupted(frameOf({0x10, 1, 0, 0, 0, 1, 1}), 1), std::string("bad-reply")},
        ReplyCase{"Truncated", Bytes{0xF8, 0x55, 0xCE, 0x07, 0x00, 0x10}, std::string("bad-reply")},
        ReplyCase{"ShorterThanLengthSays", Bytes{0xF8, 0x55, 0xCE, 0x07, 0x00, 0x10, 1, 0, 0},
                  std::string("bad-reply")},
        ReplyCase{"Nothing", Bytes{}, std::string("bad-reply")}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zoziz::massak
