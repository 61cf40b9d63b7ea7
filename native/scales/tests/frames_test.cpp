#include "scales/frames.h"

#include <gtest/gtest.h>

#include <string>

namespace zoziz::scales {
namespace {

Bytes slice(const Bytes& b, std::size_t from, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(from + n));
}

Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes spaces(std::size_t n) { return Bytes(n, ' '); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ScaleBcd, KeepsLowDigitsMostSignificantFirst) {
  struct Case {
    std::uint64_t value;
    std::size_t bytes;
    Bytes expected;
  } cases[] = {
      {12'990, 4, {0x00, 0x01, 0x29, 0x90}},           // price
      {42, 3, {0x00, 0x00, 0x42}},                     // lfCode
      {21, 1, {0x21}},                                 // dept
      {2'100'042, 5, {0x00, 0x02, 0x10, 0x00, 0x42}},  // code
      {1'234'567, 3, {0x23, 0x45, 0x67}},              // wider than the field
      {0, 2, {0x00, 0x00}},
      {9'999'999'999ULL, 5, {0x99, 0x99, 0x99, 0x99, 0x99}},
  };
  for (const auto& c : cases) EXPECT_EQ(to_bcd(c.value, c.bytes), c.expected) << c.value;
}

TEST(ScaleBcd, PasswordSendsUnitsPairFirst) {
  EXPECT_EQ(password_bcd(12'345'678), (Bytes{0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(password_bcd(42), (Bytes{0x42, 0x00, 0x00, 0x00}));
  EXPECT_EQ(password_bcd(0), (Bytes{0x00, 0x00, 0x00, 0x00}));
}

TEST(ScaleBcd, ClockTakesEachValueModulo100) {
  EXPECT_EQ(clockBcd({2026, 3, 5, 9, 7, 0}), (Bytes{0x26, 0x03, 0x05, 0x09, 0x07, 0x00}));
  EXPECT_EQ(clockBcd({2026, 13, 40, 25, 61, 61}), (Bytes{0x26, 0x13, 0x40, 0x25, 0x61, 0x61}));
  EXPECT_EQ(clockBcd({65535, 100, 199, 0, 0, 0}), (Bytes{0x35, 0x00, 0x99, 0x00, 0x00, 0x00}));
}

TEST(ScaleFrames, ClassicAndV2Layouts) {
  Bytes classic = classic_frame(0x0E, 0x0201, {1, 2});
  ASSERT_EQ(classic.size(), 261u);
  EXPECT_EQ(slice(classic, 0, 5), (Bytes{0x0E, 0x01, 0x02, 1, 2}));
  EXPECT_EQ(slice(classic, 5, 254), Bytes(254, 0));
  EXPECT_EQ(slice(classic, 259, 2), (Bytes{14 + 1 + 2 + 1 + 2, 0}));

  Bytes v2 = v2_frame(0x0102, 0x04030201, {9});
  ASSERT_EQ(v2.size(), 265u);
  EXPECT_EQ(slice(v2, 0, 8), (Bytes{0xD2, 0x02, 0x01, 0x01, 0x02, 0x03, 0x04, 9}));
  EXPECT_EQ(slice(v2, 263, 2), (Bytes{0xD2 + 3 + 10 + 9, 0}));
}

TEST(ScaleFrames, ChecksumWrapsAt16Bits) {
  // 0xFF + 0xFF + 0xFF + 256 × 0xFF = 66,045 → 509.
  Bytes f = classic_frame(0xFF, 0xFFFF, Bytes(256, 0xFF));
  EXPECT_EQ(slice(f, 259, 2), (Bytes{0xFD, 0x01}));
}

TEST(ScaleNames, CodePageTrimAndCut) {
  struct Case {
    const char* name;
    Bytes expected;
  } cases[] = {
      {"  Қазы-қарта «Ет» №1  ",
       cat({{0xCA, 0xE0, 0xE7, 0xFB, '-', 0xEA, 0xE0, 0xF0, 0xF2, 0xE0, ' ', 0x22, 0xC5, 0xF2, 0x22, ' ', 0xB9, '1'},
            spaces(18)})},
      {"0123456789012345678901234567890123456789", ascii("012345678901234567890123456789012345")},
      {"a\tb😀c", cat({ascii("a?b?c"), spaces(31)})},
      {"", spaces(36)},
      {" \u00A0\u3000 ", spaces(36)},
      {"ЁёІі", cat({{0xA8, 0xB8, 'I', 'i'}, spaces(32)})},
      {"ӘәҒғҚқҢңӨөҮҰүұҺһ",
       cat({{0xC0, 0xE0, 0xC3, 0xE3, 0xCA, 0xEA, 0xCD, 0xED, 0xCE, 0xEE, 0xD3, 0xD3, 0xF3, 0xF3, 0xD5, 0xF5},
            spaces(20)})},
      {"Ая“x”–—", cat({{0xC0, 0xFF, '"', 'x', '"', '-', '-'}, spaces(29)})},
      {"é~\x7F", cat({{'?', '~', '?'}, spaces(33)})},
  };
  for (const auto& c : cases) EXPECT_EQ(nameBytes(c.name), c.expected) << c.name;
}

ScalePlu sample() { return ScalePlu{42, 2'100'042, "Ет", 12'990, 21, 7, 0x0102}; }

TEST(ScaleRecords, ClassicLayout) {
  Bytes r = plu_record_classic(sample());
  ASSERT_EQ(r.size(), 64u);
  EXPECT_EQ(slice(r, 0, 36), cat({{0xC5, 0xF2}, spaces(34)}));
  EXPECT_EQ(slice(r, 36, 3), (Bytes{0x00, 0x00, 0x42}));
  EXPECT_EQ(slice(r, 39, 2), (Bytes{0, 0}));
  EXPECT_EQ(r[41], 0x21);
  EXPECT_EQ(r[42], 7);
  EXPECT_EQ(slice(r, 43, 4), (Bytes{0x00, 0x01, 0x29, 0x90}));
  EXPECT_EQ(r[47], 0x04);
  EXPECT_EQ(slice(r, 48, 2), (Bytes{0x02, 0x01}));
  EXPECT_EQ(slice(r, 50, 9), Bytes(9, 0));
  EXPECT_EQ(slice(r, 59, 5), (Bytes{0x00, 0x02, 0x10, 0x00, 0x42}));
}

TEST(ScaleRecords, V2Layout) {
  Bytes r = plu_record_v2(sample());
  ASSERT_EQ(r.size(), 124u);
  EXPECT_EQ(slice(r, 0, 36), cat({{0xC5, 0xF2}, spaces(34)}));
  EXPECT_EQ(slice(r, 36, 36), spaces(36));
  EXPECT_EQ(slice(r, 72, 3), (Bytes{0x00, 0x00, 0x42}));
  EXPECT_EQ(slice(r, 75, 5), (Bytes{0x00, 0x02, 0x10, 0x00, 0x42}));
  EXPECT_EQ(r[80], 7);
  EXPECT_EQ(slice(r, 81, 4), (Bytes{0x00, 0x01, 0x29, 0x90}));
  EXPECT_EQ(r[85], 0x04);
  EXPECT_EQ(r[86], 0x21);
  EXPECT_EQ(slice(r, 87, 3), Bytes(3, 0));
  EXPECT_EQ(slice(r, 90, 2), (Bytes{0x02, 0x01}));
  EXPECT_EQ(slice(r, 92, 32), Bytes(32, 0));
}

TEST(ScaleRecords, FieldLimits) {
  struct Case {
    ScalePlu plu;
    bool fits;
  } cases[] = {
      {{999'999, 9'999'999'999ULL, "", 99'999'999, 99, 0, 0}, true},
      {{1'000'000, 1, "", 1, 1, 0, 0}, false},
      {{1, 10'000'000'000ULL, "", 1, 1, 0, 0}, false},
      {{1, 1, "", 100'000'000, 1, 0, 0}, false},
      {{1, 1, "", 1, 100, 0, 0}, false},  // would reach the scale as department 00
      {{1, 1, "", 1, 255, 0, 0}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pluFits(c.plu), c.fits) << c.plu.lfCode << " " << c.plu.code << " " << c.plu.price << " "
                                      << int(c.plu.dept);
}

TEST(ScaleRecords, FramesGroupRecordsAndFillWithBlanks) {
  std::vector<ScalePlu> five;
  for (std::uint32_t i = 1; i <= 5; ++i) five.push_back({i, i, "x", i, 1, 0, 0});
  const Bytes classicBlank = cat({spaces(36), Bytes(28, 0)});
  const Bytes v2Blank = cat({spaces(36), Bytes(88, 0)});

  auto classic = plu_frames(ProtocolKind::Classic, five);
  ASSERT_EQ(classic.size(), 2u);
  for (const auto& f : classic) EXPECT_EQ(slice(f, 0, 3), (Bytes{0x0B, 0, 0}));
  EXPECT_EQ(slice(classic[0], 3 + 3 * 64, 64), plu_record_classic(five[3]));
  EXPECT_EQ(slice(classic[1], 3, 64), plu_record_classic(five[4]));
  for (int k = 1; k < 4; ++k) EXPECT_EQ(slice(classic[1], 3 + 64 * k, 64), classicBlank);

  auto v2 = plu_frames(ProtocolKind::V2, five);
  ASSERT_EQ(v2.size(), 3u);
  for (std::uint8_t g = 0; g < 3; ++g) EXPECT_EQ(slice(v2[g], 0, 7), (Bytes{0xD2, 2, 0, g, 0, 0, 0}));
  EXPECT_EQ(slice(v2[2], 7, 124), plu_record_v2(five[4]));
  EXPECT_EQ(slice(v2[2], 7 + 124, 124), v2Blank);
  EXPECT_EQ(slice(v2[2], 7 + 248, 8), Bytes(8, 0));

  EXPECT_TRUE(plu_frames(ProtocolKind::Classic, {}).empty());
  EXPECT_TRUE(plu_frames(ProtocolKind::V2, {}).empty());
}

TEST(ScaleFrames, ClearAllFrame) {
  EXPECT_EQ(clear_frame(ProtocolKind::Classic), classic_frame(0x0E, 4, Bytes(5, 0x04)));
  EXPECT_EQ(clear_frame(ProtocolKind::V2), v2_frame(1, 1, {}));
}

TEST(ScaleHotkeys, GroupsOf84ClampedToSixDigits) {
  std::vector<std::uint32_t> keys(85, 7);
  keys[0] = 1'000'000;
  keys[1] = 0;
  keys[84] = 123'456;
  auto classic = hotkey_frames(ProtocolKind::Classic, keys);
  ASSERT_EQ(classic.size(), 2u);
  EXPECT_EQ(slice(classic[0], 0, 9), (Bytes{0x02, 0xF8, 0x03, 0x99, 0x99, 0x99, 0, 0, 0}));
  EXPECT_EQ(slice(classic[0], 3 + 83 * 3, 3), (Bytes{0x00, 0x00, 0x07}));
  EXPECT_EQ(slice(classic[0], 3 + 252, 4), Bytes(4, 0));
  EXPECT_EQ(slice(classic[1], 0, 6), (Bytes{0x02, 0xF9, 0x03, 0x12, 0x34, 0x56}));
  EXPECT_EQ(slice(classic[1], 6, 253), Bytes(253, 0));

  auto v2 = hotkey_frames(ProtocolKind::V2, keys);
  ASSERT_EQ(v2.size(), 2u);
  EXPECT_EQ(slice(v2[1], 0, 10), (Bytes{0xD2, 4, 0, 0xF9, 0x03, 0, 0, 0x12, 0x34, 0x56}));
  EXPECT_EQ(hotkey_frames(ProtocolKind::Classic, std::vector<std::uint32_t>(252, 1)).size(), 3u);
}

TEST(ScaleLabel, ClosingBlock) {
  Bytes b = labelClosingBlock();
  ASSERT_EQ(b.size(), 1024u);
  EXPECT_EQ(slice(b, 0, 6), (Bytes{0xA1, 0xB2, 0, 0, 1, 1}));
  EXPECT_EQ(slice(b, 6, 250), Bytes(250, 0));
  EXPECT_EQ(slice(b, 256, 8), (Bytes{0xFE, 0xFE, 0, 1, 0x41, 0x42, 0x43, 0}));
  EXPECT_EQ(slice(b, 264, 4), (Bytes{0xFE, 0xFE, 1, 0}));
  EXPECT_EQ(slice(b, 312, 4), (Bytes{0xFE, 0xFE, 13, 0}));
  EXPECT_EQ(slice(b, 316, 708), Bytes(708, 0));
}

TEST(ScaleLabel, FullLabelIs75Frames) {
  Bytes bitmap(17'920);
  for (std::size_t i = 0; i < bitmap.size(); ++i) bitmap[i] = static_cast<std::uint8_t>(i * 7);
  auto frames = label_frames(ProtocolKind::Classic, 7, 448, 320, {{1, 10, 20, 3, 0, 2}}, bitmap);
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 75u);
  EXPECT_EQ(slice((*frames)[0], 0, 8), (Bytes{0x90, 1, 0, 7, 0xC0, 0x01, 0x40, 0x01}));
  EXPECT_EQ(slice((*frames)[0], 3 + 16, 8), (Bytes{1, 10, 0, 20, 0, 3, 0, 2}));
  for (std::size_t n = 0; n < 74; ++n) {
    const Bytes& f = (*frames)[n + 1];
    EXPECT_EQ(f[0], 0x91);
    EXPECT_EQ(f[1] | (f[2] << 8), static_cast<int>(n * 256 + 1)) << n;  // 1, 257, …, 18,689
  }
  EXPECT_EQ(slice((*frames)[70], 3, 256), slice(bitmap, 69 * 256, 256));
  EXPECT_EQ(slice((*frames)[71], 3, 256), slice(labelClosingBlock(), 0, 256));
  EXPECT_EQ(slice((*frames)[74], 3, 256), slice(labelClosingBlock(), 768, 256));

  auto v2 = label_frames(ProtocolKind::V2, 7, 448, 320, {}, bitmap);
  ASSERT_TRUE(v2);
  ASSERT_EQ(v2->size(), 75u);
  EXPECT_EQ(slice((*v2)[0], 0, 7), (Bytes{0xD2, 0x1E, 0, 1, 0, 0, 0}));
  EXPECT_EQ(slice((*v2)[74], 0, 7), (Bytes{0xD2, 0x20, 0, 0x01, 0x49, 0, 0}));  // 73 × 256 + 1
}

TEST(ScaleLabel, SmallestLabelPadsToOneChunk) {
  auto frames = label_frames(ProtocolKind::Classic, 13, 1, 1, {}, Bytes(56, 0xAA));
  ASSERT_TRUE(frames);
  ASSERT_EQ(frames->size(), 6u);
  EXPECT_EQ(slice((*frames)[1], 3, 256), cat({Bytes(56, 0xAA), Bytes(200, 0)}));
  EXPECT_EQ((*frames)[1][1], 7);
}

TEST(ScaleLabel, Placements) {
  Bytes h = labelHeader(6, 100, 10,
                        {{3, 1, 2, 3, 4, 5}, {3, 0x1234, 0x0506, 7, 8, 9}, {30, 1, 1, 1, 1, 1}, {29, 1, 1, 1, 1, 1}});
  Bytes expected(248, 0);
  expected[0] = 6;
  expected[1] = 100;
  expected[3] = 10;
  const Bytes field3{1, 0x34, 0x12, 0x06, 0x05, 7, 8, 9}, field29{1, 1, 0, 1, 0, 1, 1, 1};
  std::copy(field3.begin(), field3.end(), expected.begin() + 8 + 24);
  std::copy(field29.begin(), field29.end(), expected.begin() + 8 + 8 * 29);
  EXPECT_EQ(h, expected);
}

TEST(ScaleLabel, RefusedGeometry) {
  struct Case {
    std::uint8_t slot;
    std::uint16_t width, height;
    std::size_t bitmap;
  } cases[] = {
      {5, 448, 10, 560}, {14, 448, 10, 560}, {7, 0, 10, 560},   {7, 449, 10, 560},         {7, 448, 0, 0},
      {7, 100, 10, 130}, {7, 448, 10, 559},  {7, 448, 10, 561}, {7, 448, 1153, 1153 * 56},  // more chunks than a 16-bit
                                                                                            // parameter can number
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(label_frames(ProtocolKind::Classic, c.slot, c.width, c.height, {}, Bytes(c.bitmap)))
        << int(c.slot) << " " << c.width << "x" << c.height << " " << c.bitmap;
    EXPECT_FALSE(label_frames(ProtocolKind::V2, c.slot, c.width, c.height, {}, Bytes(c.bitmap)));
  }
  EXPECT_TRUE(label_frames(ProtocolKind::Classic, 7, 100, 10, {}, Bytes(560)));
  auto largest = label_frames(ProtocolKind::Classic, 13, 448, 1152, {}, Bytes(1152 * 56));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size(), 257u);
  EXPECT_EQ(largest->back()[1] | (largest->back()[2] << 8), 255 * 256 + 7);
}

TEST(ScaleSessionFrames, OpeningAndClosing) {
  const ScaleClock now{2026, 3, 5, 9, 7, 0};
  const Bytes payload{0x78, 0x56, 0x34, 0x12, 0x26, 0x03, 0x05, 0x09, 0x07, 0x00, 0x00};
  EXPECT_EQ(clockPayload(12'345'678, now), payload);

  Bytes tagged = openingFrameV2(12'345'678, now);
  ASSERT_EQ(tagged.size(), 265u);
  EXPECT_EQ(slice(tagged, 0, 261), classic_frame(0x0E, 1, cat({payload, {0}, ascii("RONGTA_PV2.0")})));
  EXPECT_EQ(slice(tagged, 261, 4), Bytes(4, 0));

  EXPECT_EQ(openingFrameClassic(12'345'678, now), classic_frame(0x0E, 1, payload));
  EXPECT_EQ(closingFrame(12'345'678), classic_frame(0x0E, 2, {0x78, 0x56, 0x34, 0x12}));
}

TEST(ScaleReplies, Acknowledgement) {
  struct Case {
    Bytes reply;
    Result<> judged;
  } cases[] = {
      {{0x02}, {}},
      {{0x02, 0x55}, {}},
      {{0x55}, Refusal{"nak"}},
      {{0x0E}, Refusal{"ответ весов 0x0e"}},
      {{0xAB, 0x02}, Refusal{"ответ весов 0xab"}},
  };
  for (const auto& c : cases) EXPECT_EQ(judgeAck(c.reply), c.judged);
}

TEST(ScaleReplies, OpeningDetectsKind) {
  const Bytes v2 = cat({{0x0E, 0x01, 0x00}, ascii("RONGTA_PV2.0")});
  struct Case {
    Bytes reply;
    std::optional<ProtocolKind> kind;
    std::string failure;
  } cases[] = {
      {v2, ProtocolKind::V2, ""},
      {cat({v2, {0xFF}}), ProtocolKind::V2, ""},
      {slice(v2, 0, 14), std::nullopt, "ответ весов 0x0e"},
      {cat({{0x0E, 0x01, 0x00}, ascii("RONGTA_PV1.0")}), std::nullopt, "ответ весов 0x0e"},
      {cat({{0x0E, 0x01, 0x01}, ascii("RONGTA_PV2.0")}), std::nullopt, "ответ весов 0x0e"},
      {{0x02}, ProtocolKind::Classic, ""},
      {{0x55}, std::nullopt, "nak"},
      {{0x07}, std::nullopt, "ответ весов 0x07"},
  };
  for (const auto& c : cases) {
    auto verdict = judgeOpening(c.reply);
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.failure, c.failure);
  }
}

}  // namespace
}  // namespace zoziz::scales
