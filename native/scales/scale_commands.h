#pragma once
// The label-scale commands over given session settings (tests shorten the timing).

#include <vector>

#include "command.h"
#include "session.h"

namespace zoziz::scales {

std::vector<Command> scaleCommandsWith(const SessionSettings& settings);

}  // namespace zoziz::scales
