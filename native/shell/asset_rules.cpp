#include "shell/asset_rules.h"

#include <algorithm>
#include <cctype>

namespace zoziz {

namespace {
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

const char* mimeTypeFor(const std::string& path) {
  std::string p = path;
  std::transform(p.begin(), p.end(), p.begin(), [](unsigned char c) { return std::tolower(c); });
  struct Entry {
    const char* ext;
    const char* mime;
  };
  static const Entry table[] = {
      {".html", "text/html"},        {".js", "text/javascript"},    {".mjs", "text/javascript"},
      {".css", "text/css"},          {".json", "application/json"}, {".png", "image/png"},
      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},       {".webp", "image/webp"},       {".gif", "image/gif"},
      {".woff2", "font/woff2"},      {".woff", "font/woff"},        {".ttf", "font/ttf"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},        {".map", "application/json"},
      {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
  };
  for (const auto& e : table)
    if (endsWith(p, e.ext)) return e.mime;
  return "application/octet-stream";
}

std::string contentSecurityPolicy(const std::vector<std::string>& scriptHashes) {
  std::string csp = "script-src 'self'";
  for (const auto& h : scriptHashes) csp += " " + h;
  csp += "; object-src 'none'; base-uri 'none'";
  return csp;
}

std::string withCspMeta(const std::string& html, const std::string& csp) {
  const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"" + csp + "\" />";
  auto head = html.find("<head");
  if (head != std::string::npos) {
    auto close = html.find('>', head);
    if (close != std::string::npos) return html.substr(0, close + 1) + meta + html.substr(close + 1);
  }
  return meta + html;
}

std::string assetKeyFor(const std::string& requestPath) {
  std::string p = requestPath.substr(0, requestPath.find_first_of("?#"));
  if (p.empty() || p == "/") return "/index.html";
  if (p.front() != '/') p = "/" + p;
  return p;
}

}  // namespace zoziz
