// One update check exactly as update_prepare makes it, with the endpoint, key and version given
// on the command line instead of the build's: the interface's update client is tested through it
// against its own loopback update server. Prints one JSON line: {"version": ...} or {"error": ...}.
#include <QCoreApplication>
#include <iostream>
#include <nlohmann/json.hpp>

#include "updater/commands.h"
#include "updater/update_error.h"

int main(int argc, char** argv) {
  using namespace zoziz::updater;
  if (argc != 4) {
    std::cerr << "usage: update_probe <endpoint> <pubkey> <current version>\n";
    return 2;
  }
  QCoreApplication app(argc, argv);
  UpdaterSettings settings;
  settings.endpoint = argv[1];
  settings.pubkey = argv[2];
  settings.currentVersion = argv[3];
  settings.target = "linux";
  settings.arch = "x86_64";
  nlohmann::json answer;
  try {
    auto prepared = prepareUpdate(Updater(settings, networkFetcher(FetchPolicy{.loopbackHttp = true})));
    answer["version"] = prepared ? nlohmann::json(prepared->update.version) : nlohmann::json(nullptr);
  } catch (const UpdateError& e) {
    answer["error"] = e.what();
  }
  std::cout << answer.dump() << std::endl;
  return 0;
}
