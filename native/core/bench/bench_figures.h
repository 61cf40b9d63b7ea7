// A figure for the table that ends ./bench (scripts/bench-table.mjs reads the format): one JSON
// line appended to the file named by ZOZIZ_BENCH_FIGURES, nothing when it is not set. One call a
// figure, e.g. zoziz::bench::figure("cold start to window ready", ms, "ms", 400, "start-up");
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace zoziz::bench {

enum class Better { Lower, Higher };

inline std::string jsonText(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

inline std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// `goal` in the figure's unit: met when the value is at most it (or at least it, Better::Higher).
inline void figure(std::string_view name, double value, std::string_view unit, std::optional<double> goal = {},
                   std::string_view group = "native", Better better = Better::Lower, std::string_view note = {}) {
  const char* path = std::getenv("ZOZIZ_BENCH_FIGURES");
  if (!path || !*path) return;
  std::string line = "{\"name\":" + jsonText(name) + ",\"value\":" + jsonNumber(value) + ",\"unit\":" + jsonText(unit) +
                     ",\"group\":" + jsonText(group);
  if (goal)
    line +=
        ",\"goal\":" + jsonNumber(*goal) + ",\"better\":\"" + (better == Better::Higher ? "higher" : "lower") + "\"";
  if (!note.empty()) line += ",\"note\":" + jsonText(note);
  line += "}\n";
  // One write of a line under a page: lines of benchmarks run at once do not interleave.
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fwrite(line.data(), 1, line.size(), f);
    std::fclose(f);
  }
}

}  // namespace zoziz::bench
