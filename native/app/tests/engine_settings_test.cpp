#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>

#include "app/engine_settings.h"

namespace zoziz {
namespace {

constexpr const char* kOwn =
    "--disable-background-networking --disable-component-update --no-first-run --disable-pinch --disable-sync "
    "--no-pings --disable-gpu --disable-gpu-compositing --js-flags=--max-semi-space-size=2";

TEST(EngineSettings, TheRegistersSwitchesJoinTheGivenOnesOnce) {
  struct Case {
    const char* given;
    bool sandboxOff;
    std::string want;
  };
  const std::string own = kOwn;
  const Case cases[] = {
      {"", false, own + " --disable-features=AudioServiceOutOfProcess"},
      // The given switches stay where they are, and none is repeated.
      {"--disable-gpu  --lang=kk --no-pings", false,
       "--disable-gpu --lang=kk --no-pings --disable-background-networking --disable-component-update --no-first-run "
       "--disable-pinch --disable-sync --disable-gpu-compositing --js-flags=--max-semi-space-size=2 "
       "--disable-features=AudioServiceOutOfProcess"},
      // Without the sandbox there is no zygote either.
      {"", true, own + " --no-zygote --disable-features=AudioServiceOutOfProcess"},
      {"--no-zygote", true, "--no-zygote " + own + " --disable-features=AudioServiceOutOfProcess"},
      // The script engine's flags given are kept whole, without the register's own beside them.
      {"--js-flags=\"--expose-gc --max-semi-space-size=8\"", false,
       "--js-flags=\"--expose-gc --max-semi-space-size=8\" --disable-background-networking --disable-component-update "
       "--no-first-run --disable-pinch --disable-sync --no-pings --disable-gpu --disable-gpu-compositing "
       "--disable-features=AudioServiceOutOfProcess"},
      // One --disable-features switch: a second would replace the first.
      {"--disable-features=Foo,Bar", false, "--disable-features=Foo,Bar,AudioServiceOutOfProcess " + own},
      {"--disable-features=AudioServiceOutOfProcess,Foo", false,
       "--disable-features=AudioServiceOutOfProcess,Foo " + own},
      {"--disable-features=", false, "--disable-features=AudioServiceOutOfProcess " + own},
  };
  for (const auto& c : cases) EXPECT_EQ(engineFlags(c.given, c.sandboxOff), c.want) << "given: " << c.given;
}

TEST(EngineSettings, TheSandboxIsOffOnlyByItsOwnSwitch) {
  EXPECT_TRUE(sandboxOffIn("--lang=kk --no-sandbox"));
  EXPECT_FALSE(sandboxOffIn("--no-sandboxing"));
  EXPECT_FALSE(sandboxOffIn(""));
}

TEST(EngineSettings, TheHelpersHeapSettingsHoldUnlessTheEnvironmentSaysOtherwise) {
  const std::pair<const char*, QByteArray> settings[] = {{"MALLOC_ARENA_MAX", "2"},
                                                         {"MALLOC_MMAP_THRESHOLD_", "131072"}};
  for (const auto& [name, value] : settings) {
    qunsetenv(name);
    setEngineEnvironment();
    EXPECT_EQ(qgetenv(name), value) << name;
    qputenv(name, "8");
    setEngineEnvironment();
    EXPECT_EQ(qgetenv(name), QByteArray("8")) << name;
    qunsetenv(name);
  }
}

}  // namespace
}  // namespace zoziz
