#include "updater/commands.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "core/lanes.h"
#include "updater/update_error.h"
#include "updater/updater_config.h"

namespace zoziz {
namespace updater {

UpdaterSettings buildSettings() {
  UpdaterSettings s;
  s.endpoint = ZOZIZ_UPDATER_ENDPOINT;
  s.pubkey = ZOZIZ_UPDATER_PUBKEY;
  s.currentVersion = ZOZIZ_UPDATER_CURRENT_VERSION;
  s.target = ZOZIZ_UPDATER_TARGET;
  s.arch = ZOZIZ_UPDATER_ARCH;
  std::filesystem::path cache;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    cache = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
      if (const passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
    if (home && *home) cache = std::filesystem::path(home) / ".cache";
  }
  if (!cache.empty()) s.installRoot = cache / ZOZIZ_UPDATER_APP_ID / "updates";
  return s;
}

std::optional<PreparedUpdate> prepareUpdate(const Updater& updater) {
  auto update = updater.check();
  if (!update) return std::nullopt;
  Package package = updater.download(*update);
  updater.verify(*update, package);
  return PreparedUpdate{std::move(*update), std::move(package)};
}

std::vector<Command> makeUpdaterCommands(const std::function<Updater()>& build,
                                         const std::shared_ptr<Pending>& pending) {
  // The download may take minutes: it runs on the blocking pool, so no command task waits for it.
  auto prepare = [build, pending](const Args&, CommandContext& ctx, Reply reply) {
    if (auto version = pending->preparedVersion()) {
      reply.ok(*version);
      return;
    }
    ctx.lanes.pool(std::move(reply), [build, pending]() -> Json {
      try {
        auto prepared = prepareUpdate(build());
        if (!prepared) return nullptr;
        std::string version = prepared->update.version;
        pending->replace(std::move(*prepared));
        return version;
      } catch (const UpdateError& e) {
        throw CommandError(e.what());
      }
    });
  };

  auto install = [build, pending](const Args&, CommandContext& ctx, Reply reply) {
    auto taken = pending->take();
    if (!taken) {
      reply.ok(false);
      return;
    }
    // Whatever goes wrong (the facility's own error, memory running out while the package is
    // read back), the update stays prepared for the next try.
    try {
      build().install(taken->update, taken->package);
    } catch (const UpdateError& e) {
      pending->replace(std::move(*taken));
      reply.fail(e.what());
      return;
    } catch (...) {
      pending->replace(std::move(*taken));
      throw;
    }
    // The installer runs; it replaces this program, so the register ends without answering.
    ctx.exitApp(0);
  };

  return {{"update_prepare", Family::Task, prepare}, {"update_install", Family::Task, install}};
}

}  // namespace updater

std::vector<Command> updaterCommands() {
  // One network thread for every download of this run, started at the first.
  return updater::makeUpdaterCommands(
      [fetch = updater::networkFetcher()] { return updater::Updater(updater::buildSettings(), fetch); },
      std::make_shared<updater::Pending>());
}

}  // namespace zoziz
