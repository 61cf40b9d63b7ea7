#include "app/runtime_check.h"

#include <cstdio>

namespace zoziz {

std::string loaderCodeText(std::int32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return buf;
}

std::optional<WarningBox> runtimeWarning(const RuntimeProbe& probe) {
  if (probe.code >= 0 && probe.version) return std::nullopt;
  WarningBox box;
  box.caption = "Orvanta Касса — проверка WebView2";
  box.text = "WebView2 не найден.\n\nПапка: " + probe.folder + "\n" + probe.fileName + ": " +
             (probe.fileExists ? "есть" : "нет") + "\nКод загрузчика: " + loaderCodeText(probe.code);
  return box;
}

}  // namespace zoziz
