#include "strict_json.h"

#include <set>
#include <vector>

namespace zoziz {

namespace {

// Wraps the library's DOM builder and checks each object's keys as they arrive.
class StrictSax : public nlohmann::detail::json_sax_dom_parser<Json> {
  using Base = nlohmann::detail::json_sax_dom_parser<Json>;

  struct Frame {
    bool object;
    std::set<std::string> keys;
    std::string current;
  };

 public:
  explicit StrictSax(Json& root) : Base(root, false) {}

  bool start_object(std::size_t n) {
    frames_.push_back({true, {}, {}});
    return Base::start_object(n);
  }
  bool end_object() {
    frames_.pop_back();
    return Base::end_object();
  }
  bool start_array(std::size_t n) {
    frames_.push_back({false, {}, {}});
    return Base::start_array(n);
  }
  bool end_array() {
    frames_.pop_back();
    return Base::end_array();
  }
  bool key(std::string& k) {
    auto& f = frames_.back();
    if (!f.keys.insert(k).second) {
      duplicate_ = k;
      // Name the argument the repeated key belongs to.
      faultTop_ = frames_.size() == 1 ? k : (frames_.front().object ? frames_.front().current : "");
      return false;
    }
    f.current = k;
    return Base::key(k);
  }
  bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& ex) {
    if (!duplicate_) parseError_ = ex.what();
    return Base::parse_error(pos, token, ex);
  }

  std::optional<std::string> duplicate_;
  std::string faultTop_;
  std::optional<std::string> parseError_;

 private:
  std::vector<Frame> frames_;
};

}  // namespace

StrictJsonResult parseStrictJson(const std::string& text) {
  StrictJsonResult out;
  StrictSax sax(out.value);
  bool ok = false;
  try {
    ok = Json::sax_parse(text, &sax);
  } catch (const std::exception& e) {
    out.error = e.what();
    return out;
  }
  if (sax.duplicate_) {
    out.error = "duplicate field `" + *sax.duplicate_ + "`";
    out.topKey = sax.faultTop_;
    out.value = Json();
  } else if (!ok) {
    out.error = sax.parseError_.value_or("invalid JSON");
    out.value = Json();
  }
  return out;
}

}  // namespace zoziz
