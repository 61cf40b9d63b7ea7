#pragma once
// Page listeners of shell events (the close request of window "main"). Listeners belong to the
// document that registered them and are dropped when a new document starts.

#include <map>
#include <string>
#include <vector>

namespace zoziz {

class EventListeners {
 public:
  struct Listener {
    std::string event;
    std::string label;  // window label, empty for any
    int handler;        // the page's callback id
  };

  int listen(Listener l) {
    listeners_[next_] = std::move(l);
    return next_++;
  }
  void unlisten(int id) { listeners_.erase(id); }
  void clear() { listeners_.clear(); }

  std::vector<int> handlersFor(const std::string& event, const std::string& label) const {
    std::vector<int> out;
    for (const auto& [_, l] : listeners_)
      if (l.event == event && (l.label.empty() || l.label == label)) out.push_back(l.handler);
    return out;
  }

 private:
  std::map<int, Listener> listeners_;
  int next_ = 1;
};

inline constexpr const char* kCloseRequested = "close-requested";

}  // namespace zoziz
