#include "core/command.h"

#include <cmath>
#include <future>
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
    case Json::value_t::array:
    case Json::value_t::binary: return "sequence";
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
  if (v.is_binary()) return Bytes(v.get_binary().begin(), v.get_binary().end());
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

bool holdsByteArrays(const Json& v) {
  if (v.is_binary()) return true;
  if (v.is_array() || v.is_object())
    for (const auto& e : v)
      if (holdsByteArrays(e)) return true;
  return false;
}

Json expandByteArrays(const Json& v) {
  if (v.is_binary()) {
    Json out = Json::array();
    for (auto b : v.get_binary()) out.push_back(static_cast<std::uint64_t>(b));
    return out;
  }
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(expandByteArrays(e));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = expandByteArrays(it.value());
    return out;
  }
  return v;
}

void CommandHandler::operator()(const Args& args, CommandContext& ctx, Reply reply) const {
  if (answering_) {
    try {
      answering_(args, ctx, reply);
    } catch (...) {
      // The handler failed before it handed the reply on: answer for it.
      answerFrom(reply, []() -> Json { throw; });
    }
    return;
  }
  answerFrom(reply, [&] { return returning_(args, ctx); });
}

Json CommandHandler::operator()(const Args& args, CommandContext& ctx) const {
  if (returning_) return returning_(args, ctx);
  auto answer = std::make_shared<std::promise<Json>>();
  Reply reply{[answer](Json v) { answer->set_value(std::move(v)); },
              [answer](const std::string& e) { answer->set_exception(std::make_exception_ptr(CommandError(e))); }};
  (*this)(args, ctx, std::move(reply));
  return answer->get_future().get();
}

Args::Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

void Args::fail(const std::string& key, const std::string& message) const {
  throw CommandError("invalid args `" + key + "` for command `" + command_ + "`: " + message);
}

}  // namespace zoziz
