#pragma once
// The prepared update kept between update_prepare and update_install. The lock is held only to
// look at, take, store or put back the value; never across network, disk or installer work.
#include <mutex>
#include <optional>
#include <string>

#include "updater/updater.h"

namespace zoziz::updater {

struct PreparedUpdate {
  UpdateInfo update;
  Package package;
};

class Pending {
 public:
  std::optional<std::string> preparedVersion() const {
    std::lock_guard lock(mu_);
    if (!held_) return std::nullopt;
    return held_->update.version;
  }

  // Drops whatever is held (another call may have stored meanwhile) and keeps `u`.
  void replace(PreparedUpdate u) {
    std::optional<PreparedUpdate> dropped(std::move(u));
    {
      std::lock_guard lock(mu_);
      held_.swap(dropped);
    }
    // `dropped` (a whole package) is freed here, outside the lock.
  }

  std::optional<PreparedUpdate> take() {
    std::lock_guard lock(mu_);
    std::optional<PreparedUpdate> out;
    out.swap(held_);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::optional<PreparedUpdate> held_;
};

}  // namespace zoziz::updater
