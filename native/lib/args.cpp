#include "command.h"

#include <cmath>
#include <sstream>

namespace zoziz {

std::string describeJson(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_float: {
      std::ostringstream os;
      os << v.get<double>();
      return "floating point `" + os.str() + "`";
    }
    case Json::value_t::string: return "string " + Json(v.get<std::string>()).dump();
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

void throwInvalidType(const Json& v, const std::string& expected) {
  throw DecodeError("invalid type: " + describeJson(v) + ", expected " + expected);
}

void throwInvalidValue(const Json& v, const std::string& expected) {
  throw DecodeError("invalid value: " + describeJson(v) + ", expected " + expected);
}

Bytes Decode<Bytes>::from(const Json& v) {
  if (!v.is_array()) throwInvalidType(v, "a sequence");
  Bytes out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (e.is_number_unsigned()) {
      auto u = e.get<std::uint64_t>();
      if (u > 255) throwInvalidValue(e, "u8");
      out.push_back(static_cast<std::uint8_t>(u));
    } else if (e.is_number_integer()) {
      auto i = e.get<std::int64_t>();
      if (i < 0 || i > 255) throwInvalidValue(e, "u8");
      out.push_back(static_cast<std::uint8_t>(i));
    } else {
      throwInvalidType(e, "u8");
    }
  }
  return out;
}

Args::Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

void Args::fail(const std::string& key, const std::string& message) const {
  throw CommandError("invalid args `" + key + "` for command `" + command_ + "`: " + message);
}

}  // namespace zoziz
