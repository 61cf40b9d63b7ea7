#include "strict_json.h"

#include <set>
#include <vector>

namespace zoziz {

namespace {

// Builds the value from the library's SAX events (its own DOM builder offers no hook for the
// checks below): keys are checked as they arrive, depth is counted, and an array that holds only
// bytes collects them in a plain buffer until it ends.
class StrictBuilder {
  struct Frame {
    Json* container;
    bool object;
    std::set<std::string> keys;
    std::string current;
    bool bytesOnly = true;  // arrays: every element so far is a whole number 0..255
    Bytes bytes;
  };

 public:
  StrictBuilder(Json& root, const StrictJsonOptions& options) : root_(root), options_(options) {}

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool v) { return value(Json(v)); }
  bool number_integer(std::int64_t v) {
    if (v >= 0 && v <= 255 && collect(static_cast<std::uint8_t>(v))) return true;
    return value(Json(v));
  }
  bool number_unsigned(std::uint64_t v) {
    if (v <= 255 && collect(static_cast<std::uint8_t>(v))) return true;
    return value(Json(v));
  }
  bool number_float(double v, const std::string&) { return value(Json(v)); }
  bool string(std::string& v) { return value(Json(std::move(v))); }
  bool binary(Json::binary_t& v) { return value(Json::binary(std::move(v))); }

  bool start_object(std::size_t) { return open(Json::object(), true); }
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::array(), false); }
  bool end_array() {
    auto& f = frames_.back();
    if (f.bytesOnly && options_.compactBytesFrom > 0 && f.bytes.size() >= options_.compactBytesFrom)
      *f.container = Json::binary(std::move(f.bytes));
    else
      spill(f);
    frames_.pop_back();
    return true;
  }
  bool key(std::string& k) {
    auto& f = frames_.back();
    if (!f.keys.insert(k).second) {
      fault_ = "duplicate field `" + k + "`";
      // Name the argument the repeated key belongs to.
      faultTop_ = frames_.size() == 1 ? k : topKey();
      return false;
    }
    f.current = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    if (!fault_) fault_ = ex.what();
    return false;
  }

  std::optional<std::string> fault_;
  std::string faultTop_;

 private:
  std::string topKey() const { return frames_.front().object ? frames_.front().current : ""; }

  // Keeps a byte of an array still made of bytes only.
  bool collect(std::uint8_t b) {
    if (frames_.empty() || frames_.back().object || !frames_.back().bytesOnly) return false;
    frames_.back().bytes.push_back(b);
    return true;
  }
  // The bytes collected so far become numbers: the array holds something else too.
  static void spill(Frame& f) {
    if (!f.bytesOnly) return;
    f.bytesOnly = false;
    auto& arr = f.container->get_ref<Json::array_t&>();
    arr.reserve(arr.size() + f.bytes.size());
    for (auto b : f.bytes) arr.emplace_back(static_cast<std::uint64_t>(b));
    Bytes().swap(f.bytes);
  }
  Json* place(Json&& v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    auto& f = frames_.back();
    if (f.object) {
      auto& slot = (*f.container)[f.current];
      slot = std::move(v);
      return &slot;
    }
    spill(f);
    auto& arr = f.container->get_ref<Json::array_t&>();
    arr.push_back(std::move(v));
    return &arr.back();
  }
  bool value(Json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(Json&& empty, bool object) {
    if (frames_.size() >= options_.maxDepth) {
      fault_ = "nesting deeper than " + std::to_string(options_.maxDepth) + " levels";
      faultTop_ = frames_.empty() ? "" : topKey();
      return false;
    }
    Json* c = place(std::move(empty));
    frames_.push_back(Frame{c, object, {}, {}});
    return true;
  }

  Json& root_;
  const StrictJsonOptions& options_;
  std::vector<Frame> frames_;
};

}  // namespace

StrictJsonResult parseStrictJson(std::string_view text, const StrictJsonOptions& options) {
  StrictJsonResult out;
  StrictBuilder sax(out.value, options);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &sax);
  } catch (const std::exception& e) {
    out.error = e.what();
    out.value = Json();
    return out;
  }
  if (!ok || sax.fault_) {
    out.error = sax.fault_.value_or("invalid JSON");
    out.topKey = sax.faultTop_;
    out.value = Json();
  }
  return out;
}

}  // namespace zoziz
