#include "shell/http_policy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zoziz::http {

namespace {
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
bool hasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }
}  // namespace

Result<> checkUrl(const std::string& url) {
  if (hasLineBreak(url)) return Refusal{"invalid url: line break in the address"};
  const std::string l = lower(url);
  if (l.rfind("http://", 0) != 0 && l.rfind("https://", 0) != 0) return Refusal{"url not allowed: only http and https"};
  return {};
}

Result<> checkHeader(const std::string& name, const std::string& value) {
  static const char* kTokenExtra = "!#$%&'*+-.^_`|~";
  if (name.empty()) return Refusal{"invalid header name"};
  for (unsigned char c : name)
    if (!std::isalnum(c) && !std::strchr(kTokenExtra, c)) return Refusal{"invalid header name"};
  if (hasLineBreak(value) || value.find('\0') != std::string::npos) return Refusal{"invalid header value for " + name};
  return {};
}

const std::vector<std::string>& credentialHeaders() {
  static const std::vector<std::string> names = {"x-device-token", "x-cashier-token", "accesstoken",
                                                 "authorization",  "cookie",          "proxy-authorization"};
  return names;
}

const std::vector<std::string>& bridgeOwnedHeaders() {
  static const std::vector<std::string> names = {"accept-encoding", "content-length", "transfer-encoding", "connection",
                                                 "host"};
  return names;
}

bool isCredentialHeader(const std::string& name) {
  const auto& names = credentialHeaders();
  return std::find(names.begin(), names.end(), lower(name)) != names.end();
}

bool isBridgeOwnedHeader(const std::string& name) {
  const auto& names = bridgeOwnedHeaders();
  return std::find(names.begin(), names.end(), lower(name)) != names.end();
}

bool sameOrigin(const Origin& a, const Origin& b) {
  return lower(a.scheme) == lower(b.scheme) && lower(a.host) == lower(b.host) && a.port == b.port;
}

Result<> checkRedirect(const std::string& fromScheme, const std::string& toScheme) {
  const std::string from = lower(fromScheme), to = lower(toScheme);
  if (to != "http" && to != "https") return Refusal{"redirect not allowed: only http and https"};
  if (from == "https" && to == "http") return Refusal{"redirect not allowed: from https to http"};
  return {};
}

std::string redirectMethod(int status, const std::string& method) {
  switch (status) {
    case 303: return method == "HEAD" ? method : "GET";
    case 301:
    case 302: return method == "POST" ? "GET" : method;
    case 307:
    case 308: return method;
    default: return "";
  }
}

bool redirectKeepsBody(int status) { return status == 307 || status == 308; }

bool hostNameCheckRelaxable(const std::string& hostIn) {
  std::string host = hostIn;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    const auto a = ntohl(v4.s_addr);
    return (a >> 24) == 127 || (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1u) || (a >> 16) == ((192u << 8) | 168u);
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
    static const unsigned char loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    if (std::memcmp(v6.s6_addr, loopback, 16) == 0) return true;
    return (v6.s6_addr[0] & 0xfe) == 0xfc;  // unique local fc00::/7
  }
  return false;
}

}  // namespace zoziz::http
