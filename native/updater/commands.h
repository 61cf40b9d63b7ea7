#pragma once
// The self-update commands, for the application's table: update_prepare, update_install; and
// what they are made of, for the tests.
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/command.h"
#include "updater/pending.h"
#include "updater/updater.h"

namespace zoziz {

std::vector<Command> updaterCommands();

namespace updater {

// What update_prepare does: the newer version announced, downloaded and checked; nothing when
// there is none. Throws UpdateError.
std::optional<PreparedUpdate> prepareUpdate(const Updater& updater);

// update_prepare and update_install over one Pending state, with updaters made by `build`
// (which may throw UpdateError, answered like any other failure of the facility).
std::vector<Command> makeUpdaterCommands(const std::function<Updater()>& build,
                                         const std::shared_ptr<Pending>& pending);

// The build's settings: endpoint, key, version, target and arch; installers go under the
// user's cache folder.
UpdaterSettings buildSettings();

}  // namespace updater
}  // namespace zoziz
