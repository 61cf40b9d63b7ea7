#pragma once
// JSON forms of the label-scale arguments: a record as an object with named fields or as an
// array of its values in field order; the clock as an array of six whole numbers.

#include "core/command.h"
#include "scales/scale_types.h"

namespace zoziz {

template <>
struct Decode<scales::ScalePlu> {
  static scales::ScalePlu from(const Json& v);
};

template <>
struct Decode<scales::LabelField> {
  static scales::LabelField from(const Json& v);
};

template <>
struct Decode<scales::ScaleClock> {
  static scales::ScaleClock from(const Json& v);
};

}  // namespace zoziz
