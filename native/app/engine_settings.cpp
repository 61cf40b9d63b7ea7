#include "app/engine_settings.h"

#include <QByteArray>
#include <QDir>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QtGlobal>

#include <algorithm>
#include <sstream>
#include <string_view>
#include <vector>

namespace zoziz {

namespace {

constexpr std::string_view kDisableFeatures = "--disable-features=";

// The switches taken apart at spaces; put back with one space between them, a quoted value that
// holds spaces (--js-flags="--a --b", which the engine keeps together) comes back as it was.
std::vector<std::string> tokens(const std::string& flags) {
  std::vector<std::string> out;
  std::istringstream in(flags);
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

bool has(const std::vector<std::string>& list, std::string_view flag) {
  return std::find(list.begin(), list.end(), flag) != list.end();
}

// Adds `feature` to the one --disable-features switch: a second switch would replace the first.
void disableFeature(std::vector<std::string>& list, std::string_view feature) {
  for (auto& t : list) {
    if (!t.starts_with(kDisableFeatures)) continue;
    std::istringstream names(t.substr(kDisableFeatures.size()));
    for (std::string name; std::getline(names, name, ',');)
      if (name == feature) return;
    if (t.size() > kDisableFeatures.size()) t += ',';
    t += feature;
    return;
  }
  list.push_back(std::string(kDisableFeatures) + std::string(feature));
}

}  // namespace

bool sandboxOffIn(const std::string& flags) { return has(tokens(flags), "--no-sandbox"); }

std::string engineFlags(const std::string& given, bool sandboxOff) {
  auto list = tokens(given);
  for (const char* f :
       {"--disable-background-networking", "--disable-component-update", "--no-first-run", "--disable-pinch",
        "--disable-sync", "--no-pings", "--disable-gpu", "--disable-gpu-compositing"})
    if (!has(list, f)) list.emplace_back(f);
  // A young generation of 2 MB a half instead of up to 16: what a catalogue read leaves behind is
  // collected within a few scavenges rather than held until the old generation fills.
  if (std::none_of(list.begin(), list.end(), [](const std::string& t) { return t.starts_with("--js-flags="); }))
    list.emplace_back("--js-flags=--max-semi-space-size=2");
  if (sandboxOff && !has(list, "--no-zygote")) list.emplace_back("--no-zygote");
  disableFeature(list, "AudioServiceOutOfProcess");
  std::string out;
  for (const auto& t : list) out += (out.empty() ? "" : " ") + t;
  return out;
}

void setEngineEnvironment() {
  const auto unlessSet = [](const char* name, const QByteArray& value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
  };
  unlessSet("QT_XCB_GL_INTEGRATION", QByteArrayLiteral("none"));
  unlessSet("QT_QUICK_BACKEND", QByteArrayLiteral("software"));
  unlessSet("DBUS_SESSION_BUS_ADDRESS", QByteArrayLiteral("disabled:"));
  // Read by the C library of each helper process as it starts: two heap arenas instead of one a
  // thread (up to eight a core), each keeping freed memory of its own.
  unlessSet("MALLOC_ARENA_MAX", QByteArrayLiteral("2"));
  // A fixed bound for allocations the C library maps on their own: left to itself it raises the
  // bound to the largest block freed so far, and the renderer's large transient blocks (bridge
  // answers of megabytes) then come from the heap and leave it fragmented once freed.
  unlessSet("MALLOC_MMAP_THRESHOLD_", QByteArrayLiteral("131072"));
}

void setUpEngine() {
  const std::string given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
  const bool sandboxOff = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") || sandboxOffIn(given);
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(engineFlags(given, sandboxOff)));
  setEngineEnvironment();
}

QWebEngineProfile* newProfile(const QString& data) {
  auto* profile = new QWebEngineProfile(QStringLiteral("zoziz"));
  profile->setPersistentStoragePath(QDir(data).filePath("webengine"));
  profile->setCachePath(QDir(data).filePath("webengine-cache"));
  profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
  profile->setSpellCheckEnabled(false);
  QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                   [](QWebEngineDownloadRequest* d) { d->cancel(); });
  return profile;
}

}  // namespace zoziz
