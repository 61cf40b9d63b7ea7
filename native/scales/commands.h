#pragma once
// The label-scale commands, for the application's table: scale_ping, scale_upload,
// scale_hotkeys, scale_label; and the same over given session settings (tests shorten the timing).

#include <vector>

#include "core/command.h"
#include "scales/session.h"

namespace zoziz {

std::vector<Command> scaleCommands();

namespace scales {

std::vector<Command> scaleCommandsWith(const SessionSettings& settings);

}  // namespace scales
}  // namespace zoziz
