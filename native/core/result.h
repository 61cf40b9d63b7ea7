#pragma once
// What a check or a step that may be refused answers: its value, or the text of why it was
// refused. It stands where a bare std::optional<std::string> would be read as the failure in one
// function and as the value in the next. Written here because std::expected is C++23.

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace zoziz {

// The refusal side, spelled at the return: `return Refusal{"url not allowed"};`.
struct Refusal {
  std::string text;
  bool operator==(const Refusal&) const = default;
};

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}                   // NOLINT(google-explicit-constructor)
  Result(Refusal refusal) : refusal_(std::move(refusal.text)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  // Only when !ok().
  const std::string& refusal() const { return refusal_; }

  bool operator==(const Result&) const = default;

 private:
  std::optional<T> value_;
  std::string refusal_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Refusal refusal) : refused_(true), refusal_(std::move(refusal.text)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !refused_; }
  explicit operator bool() const { return ok(); }
  const std::string& refusal() const { return refusal_; }

  bool operator==(const Result&) const = default;

 private:
  bool refused_ = false;
  std::string refusal_;
};

// For test failure messages.
template <class T>
std::ostream& operator<<(std::ostream& out, const Result<T>& r) {
  if (r.ok()) return out << "ok";
  return out << "refused: " << r.refusal();
}

}  // namespace zoziz
