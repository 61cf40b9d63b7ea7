#pragma once
#include <stdexcept>

namespace zoziz::updater {

// A failure of the update facility; its text is answered to the page unchanged.
struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace zoziz::updater
