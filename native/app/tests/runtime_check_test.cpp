#include <gtest/gtest.h>

#include "app/runtime_check.h"

namespace zoziz {
namespace {

TEST(RuntimeCheck, WarningBoxFollowsTheProbe) {
  struct Case {
    RuntimeProbe probe;
    const char* text;  // nullptr: no box
  };
  const Case cases[] = {
      {{"/opt/engine", "QtWebEngineProcess", true, 0, "102.0"}, nullptr},
      {{"/opt/engine", "QtWebEngineProcess", true, 0, std::nullopt},
       "WebView2 не найден.\n\nПапка: /opt/engine\nQtWebEngineProcess: есть\nКод загрузчика: 0x00000000"},
      {{"/opt/engine", "QtWebEngineProcess", false, static_cast<std::int32_t>(0x80070002u), std::nullopt},
       "WebView2 не найден.\n\nПапка: /opt/engine\nQtWebEngineProcess: нет\nКод загрузчика: 0x80070002"},
      {{"/x", "QtWebEngineProcess", true, -1, "102.0"},
       "WebView2 не найден.\n\nПапка: /x\nQtWebEngineProcess: есть\nКод загрузчика: 0xFFFFFFFF"},
  };
  for (const auto& c : cases) {
    auto box = runtimeWarning(c.probe);
    if (!c.text) {
      EXPECT_FALSE(box.has_value());
      continue;
    }
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->caption, "Orvanta Касса — проверка WebView2");
    EXPECT_EQ(box->text, c.text);
  }
}

}  // namespace
}  // namespace zoziz
