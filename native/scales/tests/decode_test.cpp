#include "scales/decode.h"

#include <gtest/gtest.h>

#include <string>

namespace zoziz::scales {
namespace {

template <class T>
std::string decodeError(const char* json) {
  try {
    Decode<T>::from(Json::parse(json));
  } catch (const DecodeError& e) {
    return e.what();
  }
  return "";
}

bool samePlu(const ScalePlu& a, const ScalePlu& b) {
  return a.lfCode == b.lfCode && a.code == b.code && a.name == b.name && a.price == b.price && a.dept == b.dept &&
         a.barcodeType == b.barcodeType && a.shelfDays == b.shelfDays;
}

TEST(ScaleDecode, PluObjectAndArrayForms) {
  const ScalePlu expected{12, 34'567, "Сыр", 12'990, 21, 7, 0};
  const char* forms[] = {
      R"([12, 34567, "Сыр", 12990, 21, 7])",
      R"([12, 34567, "Сыр", 12990, 21, 7, 0])",
      R"({"lfCode": 12, "code": 34567, "name": "Сыр", "price": 12990, "dept": 21, "barcodeType": 7})",
      R"({"unit": "kg", "barcodeType": 7, "dept": 21, "price": 12990, "name": "Сыр", "code": 34567, "lfCode": 12})",
  };
  for (const char* json : forms) EXPECT_TRUE(samePlu(Decode<ScalePlu>::from(Json::parse(json)), expected)) << json;
  EXPECT_EQ(Decode<ScalePlu>::from(Json::parse(R"([1, 2, "", 3, 4, 5, 365])")).shelfDays, 365);
  EXPECT_EQ(Decode<ScalePlu>::from(Json::parse(R"([1, 18446744073709551615, "", 3, 4, 5])")).code,
            18'446'744'073'709'551'615ULL);
}

TEST(ScaleDecode, PluRefusals) {
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"([12, 34567, "x", 12990, 21])", "invalid length 5, expected struct ScalePlu with 7 elements"},
      {R"([12, 34567, "x", 12990, 21, 7, 0, 1])", "invalid length 8, expected fewer elements in array"},
      {R"("plu")", "invalid type: string \"plu\", expected struct ScalePlu"},
      {R"(null)", "invalid type: null, expected struct ScalePlu"},
      {R"({"lfCode": 12, "code": 1, "name": "x", "price": 1, "dept": 1})", "missing field `barcodeType`"},
      {R"({"name": "x"})", "missing field `lfCode`"},
      {R"([12, 34567, "x", 12990, 300, 7])", "invalid value: integer `300`, expected u8"},
      {R"([12, 34567, "x", 12.5, 21, 7])", "invalid type: floating point `12.5`, expected u32"},
      {R"([-1, 34567, "x", 1, 21, 7])", "invalid value: integer `-1`, expected u32"},
      {R"([1, 2, 3, 1, 21, 7])", "invalid type: integer `3`, expected a string"},
      {R"([1, 2, "x", 1, 21, 7, null])", "invalid type: null, expected u16"},
      {R"({"lfCode": 1, "code": 1, "name": "x", "price": 1, "dept": 1, "barcodeType": null})",
       "invalid type: null, expected u8"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError<ScalePlu>(c.json), c.message) << c.json;
}

TEST(ScaleDecode, LabelFieldForms) {
  auto fromArray = Decode<LabelField>::from(Json::parse("[3, 10, 20, 1, 2, 4]"));
  auto fromObject =
      Decode<LabelField>::from(Json::parse(R"({"size": 4, "y": 20, "flag": 2, "x": 10, "font": 1, "id": 3})"));
  for (const auto& f : {fromArray, fromObject}) {
    EXPECT_EQ(f.id, 3);
    EXPECT_EQ(f.x, 10);
    EXPECT_EQ(f.y, 20);
    EXPECT_EQ(f.font, 1);
    EXPECT_EQ(f.flag, 2);
    EXPECT_EQ(f.size, 4);
  }
  EXPECT_EQ(decodeError<LabelField>("[3, 10, 20, 1, 2]"),
            "invalid length 5, expected struct LabelField with 6 elements");
  EXPECT_EQ(decodeError<LabelField>("[3, 10, 20, 1, 2, 4, 5]"), "invalid length 7, expected fewer elements in array");
  EXPECT_EQ(decodeError<LabelField>(R"({"id": 1, "x": 1, "y": 1, "font": 1, "flag": 1})"), "missing field `size`");
  EXPECT_EQ(decodeError<LabelField>("7"), "invalid type: integer `7`, expected struct LabelField");
}

TEST(ScaleDecode, Clock) {
  EXPECT_EQ(Decode<ScaleClock>::from(Json::parse("[2026, 13, 40, 25, 61, 61]")),
            (ScaleClock{2026, 13, 40, 25, 61, 61}));
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {"[2026, 3, 5, 9, 7]", "invalid length 5, expected an array of length 6"},
      {"[2026, 3, 5, 9, 7, 0, 0]", "invalid length 7, expected fewer elements in array"},
      {"[2026, 3, 5, 9, 7, -1]", "invalid value: integer `-1`, expected u16"},
      {"[65536, 3, 5, 9, 7, 0]", "invalid value: integer `65536`, expected u16"},
      {R"("2026-03-05")", "invalid type: string \"2026-03-05\", expected an array of length 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeError<ScaleClock>(c.json), c.message) << c.json;
}

}  // namespace
}  // namespace zoziz::scales
