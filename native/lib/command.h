#pragma once
// The contract between the dispatcher and the modules that implement native commands.
//
// A module exposes `std::vector<Command> xxxCommands()`; the dispatcher's table (commands.cpp)
// gathers them. A handler decodes its arguments through `Args` (every decoding failure already
// carries the full "invalid args `key` for command `cmd`: ..." text), runs, and returns its answer
// as JSON, or throws `CommandError` whose text is the whole error the page receives.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace zoziz {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// A command's own failure. Its text travels unchanged as the error of the call.
struct CommandError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A value that did not decode into the expected type. `message` is the decoder's text,
// e.g. "invalid type: string \"a\", expected u8"; Args turns it into the "invalid args" error.
struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// How a JSON value is written inside decoder messages: string "x", integer `5`, a map, ...
std::string describeJson(const Json& v);
[[noreturn]] void throwInvalidType(const Json& v, const std::string& expected);
[[noreturn]] void throwInvalidValue(const Json& v, const std::string& expected);

// Decode<T>::from turns one JSON value into T or throws DecodeError. Modules specialise it for
// their own records (PrinterTarget, ScalePlu, ...), using the helpers below for the fields.
template <class T, class Enable = void>
struct Decode;

template <>
struct Decode<bool> {
  static bool from(const Json& v) {
    if (!v.is_boolean()) throwInvalidType(v, "a boolean");
    return v.get<bool>();
  }
};

template <>
struct Decode<std::string> {
  static std::string from(const Json& v) {
    if (!v.is_string()) throwInvalidType(v, "a string");
    return v.get<std::string>();
  }
};

template <>
struct Decode<double> {
  static double from(const Json& v) {
    if (!v.is_number()) throwInvalidType(v, "f64");
    return v.get<double>();
  }
};

template <class T>
constexpr const char* integerName() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <class T>
struct Decode<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static T from(const Json& v) {
    const char* name = integerName<T>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) throwInvalidValue(v, name);
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (i < 0) throwInvalidValue(v, name);
        if (static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          throwInvalidValue(v, name);
      } else {
        if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            i > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          throwInvalidValue(v, name);
      }
      return static_cast<T>(i);
    }
    throwInvalidType(v, name);
  }
};

template <class T>
struct Decode<std::vector<T>> {
  static std::vector<T> from(const Json& v) {
    if (!v.is_array()) throwInvalidType(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto& e : v) out.push_back(Decode<T>::from(e));
    return out;
  }
};

template <class T>
struct Decode<std::optional<T>> {
  static std::optional<T> from(const Json& v) {
    if (v.is_null()) return std::nullopt;
    return Decode<T>::from(v);
  }
};

// Bytes are a JSON array of whole numbers 0..255. Checked element by element without building
// an intermediate vector of JSON-decoded ints, since print jobs run to megabytes.
template <>
struct Decode<Bytes> {
  static Bytes from(const Json& v);
};

// Record fields, for Decode specialisations of records: a missing required field is
// "missing field `name`"; an optional field may be absent or null.
template <class T>
T field(const Json& obj, const char* name) {
  if (!obj.is_object()) throwInvalidType(obj, "a map");
  auto it = obj.find(name);
  if (it == obj.end()) throw DecodeError(std::string("missing field `") + name + "`");
  return Decode<T>::from(*it);
}
template <class T>
std::optional<T> optionalField(const Json& obj, const char* name) {
  if (!obj.is_object()) throwInvalidType(obj, "a map");
  auto it = obj.find(name);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  return Decode<T>::from(*it);
}

// The argument object of one call, bound to its command name for the error texts.
class Args {
 public:
  Args(std::string command, Json object);

  const std::string& command() const { return command_; }
  const Json& object() const { return object_; }

  // A required argument: missing key -> "command X missing required key K"; null is decoded
  // as the value (and so fails for non-optional types, as the decoder would).
  template <class T>
  T required(const std::string& key) const {
    auto it = object_.is_object() ? object_.find(key) : object_.end();
    if (!object_.is_object() || it == object_.end())
      fail(key, "command " + command_ + " missing required key " + key);
    try {
      return Decode<T>::from(*it);
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }

  // An optional argument: absent and null both mean "not given".
  template <class T>
  std::optional<T> optional(const std::string& key) const {
    if (!object_.is_object()) return std::nullopt;
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return std::nullopt;
    try {
      return Decode<T>::from(*it);
    } catch (const DecodeError& e) {
      fail(key, e.what());
    }
  }

  // "invalid args `key` for command `cmd`: message", thrown as CommandError.
  [[noreturn]] void fail(const std::string& key, const std::string& message) const;

 private:
  std::string command_;
  Json object_;
};

class Lanes;

// What a running command may use of the shell.
struct CommandContext {
  Lanes& lanes;
  // Ends the process with this exit code after the event loop has wound down (self-update).
  std::function<void(int)> exitApp;
};

enum class Family {
  Task,          // runs on the task pool; device work goes through ctx.lanes
  WindowThread,  // runs on the window thread and answers at once; must stay short
};

// Answer of one command: JSON value, or (by throwing CommandError) an error text.
// A handler that must not answer at all (update_install going ahead) throws NoAnswer.
struct NoAnswer {};

using Handler = std::function<Json(const Args&, CommandContext&)>;

struct Command {
  std::string name;
  Family family;
  Handler run;
};

}  // namespace zoziz
