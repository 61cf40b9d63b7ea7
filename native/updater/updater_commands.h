#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "command.h"
#include "pending.h"
#include "updater.h"

namespace zoziz::updater {

// What update_prepare does: the newer version announced, downloaded and checked; nothing when
// there is none. Throws UpdateError.
std::optional<PreparedUpdate> prepareUpdate(const Updater& updater);

// update_prepare and update_install over one Pending state, with updaters made by `build`
// (which may throw UpdateError, answered like any other failure of the facility).
std::vector<Command> makeUpdaterCommands(std::function<Updater()> build, const std::shared_ptr<Pending>& pending);

// The build's settings: endpoint, key, version, target and arch; installers go under the
// user's cache folder.
UpdaterSettings buildSettings();

}  // namespace zoziz::updater
