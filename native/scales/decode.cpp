#include "scales/decode.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zoziz {
namespace {

[[noreturn]] void invalidLength(std::size_t n, const std::string& expected) {
  throw DecodeError("invalid length " + std::to_string(n) + ", expected " + expected);
}

// One field of a record: its name, whether it may be left out, and how to store its value.
template <class R>
struct FieldSpec {
  const char* name;
  bool required;
  std::function<void(R&, const Json&)> set;
};

template <class R, class T>
FieldSpec<R> fieldOf(const char* name, bool required, T R::*member) {
  return {name, required, [member](R& r, const Json& v) { r.*member = Decode<T>::from(v); }};
}

// Object form: unknown keys are ignored, values are decoded in key order, then the first missing
// required field in table order is named. Array form: values in table order, `minimum` of them
// at least.
template <class R>
R decodeRecord(const Json& v, const std::vector<FieldSpec<R>>& fields, std::size_t minimum, const char* name) {
  R r{};
  if (v.is_array()) {
    if (v.size() < minimum)
      invalidLength(v.size(), std::string("struct ") + name + " with " + std::to_string(fields.size()) + " elements");
    if (v.size() > fields.size()) invalidLength(v.size(), "fewer elements in array");
    for (std::size_t i = 0; i < v.size(); ++i) fields[i].set(r, v[i]);
    return r;
  }
  if (!v.is_object()) throwInvalidType(v, std::string("struct ") + name);
  for (const auto& [key, value] : v.items()) {
    for (const auto& f : fields)
      if (key == f.name) f.set(r, value);
  }
  for (const auto& f : fields)
    if (f.required && !v.contains(f.name)) throw DecodeError(std::string("missing field `") + f.name + "`");
  return r;
}

}  // namespace

scales::ScalePlu Decode<scales::ScalePlu>::from(const Json& v) {
  using scales::ScalePlu;
  static const std::vector<FieldSpec<ScalePlu>> fields = {
      fieldOf("lfCode", true, &ScalePlu::lfCode),
      fieldOf("code", true, &ScalePlu::code),
      fieldOf("name", true, &ScalePlu::name),
      fieldOf("price", true, &ScalePlu::price),
      fieldOf("dept", true, &ScalePlu::dept),
      fieldOf("barcodeType", true, &ScalePlu::barcodeType),
      fieldOf("shelfDays", false, &ScalePlu::shelfDays),
  };
  return decodeRecord(v, fields, 6, "ScalePlu");
}

scales::LabelField Decode<scales::LabelField>::from(const Json& v) {
  using scales::LabelField;
  static const std::vector<FieldSpec<LabelField>> fields = {
      fieldOf("id", true, &LabelField::id),     fieldOf("x", true, &LabelField::x),
      fieldOf("y", true, &LabelField::y),       fieldOf("font", true, &LabelField::font),
      fieldOf("flag", true, &LabelField::flag), fieldOf("size", true, &LabelField::size),
  };
  return decodeRecord(v, fields, 6, "LabelField");
}

scales::ScaleClock Decode<scales::ScaleClock>::from(const Json& v) {
  if (!v.is_array()) throwInvalidType(v, "an array of length 6");
  scales::ScaleClock clock{};
  if (v.size() < clock.size()) invalidLength(v.size(), "an array of length 6");
  if (v.size() > clock.size()) invalidLength(v.size(), "fewer elements in array");
  for (std::size_t i = 0; i < clock.size(); ++i) clock[i] = Decode<std::uint16_t>::from(v[i]);
  return clock;
}

}  // namespace zoziz
