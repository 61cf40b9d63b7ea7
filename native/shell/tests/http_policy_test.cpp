#include <gtest/gtest.h>

#include "http_policy.h"

namespace zoziz::http {
namespace {

TEST(HttpPolicy, HostNameCheckRelaxesOnlyForLanAndLoopbackLiterals) {
  struct Case {
    const char* host;
    bool relaxable;
  };
  const Case cases[] = {
      {"127.0.0.1", true},   {"10.77.0.5", true},     {"172.16.0.1", true},  {"172.31.255.255", true},
      {"172.32.0.1", false}, {"172.15.0.1", false},   {"192.168.1.20", true}, {"192.169.1.20", false},
      {"8.8.8.8", false},    {"[::1]", true},          {"fd12::1", true},     {"2001:db8::1", false},
      {"localhost", false},  {"terminal.local", false}, {"10.0.0.1.nip.io", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hostNameCheckRelaxable(c.host), c.relaxable) << c.host;
}

TEST(HttpPolicy, Redirects) {
  struct Case {
    int status;
    const char* method;
    const char* next;
    bool keepsBody;
  };
  const Case cases[] = {
      {301, "POST", "GET", false}, {302, "POST", "GET", false}, {302, "PUT", "PUT", false},
      {303, "PUT", "GET", false},  {303, "HEAD", "HEAD", false}, {307, "POST", "POST", true},
      {308, "DELETE", "DELETE", true}, {200, "GET", "", false}, {304, "GET", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirectMethod(c.status, c.method), c.next) << c.status << c.method;
    EXPECT_EQ(redirectKeepsBody(c.status), c.keepsBody) << c.status;
  }
  EXPECT_FALSE(checkRedirect("http", "https"));
  EXPECT_FALSE(checkRedirect("https", "https"));
  EXPECT_EQ(checkRedirect("https", "http").value_or(""), "redirect not allowed: from https to http");
  EXPECT_TRUE(checkRedirect("http", "file"));
  EXPECT_TRUE(checkRedirect("https", "data"));
}

TEST(HttpPolicy, HeadersAndOrigins) {
  for (const char* h : {"x-device-token", "X-Cashier-Token", "AccessToken"}) EXPECT_TRUE(isCredentialHeader(h)) << h;
  for (const char* h : {"x-zoziz-version", "authorization-x", "content-type"}) EXPECT_FALSE(isCredentialHeader(h)) << h;
  EXPECT_FALSE(checkHeader("x-ok", "value with spaces"));
  EXPECT_TRUE(checkHeader("x-bad", "a\nb"));
  EXPECT_TRUE(checkHeader("x-bad", "a\rb"));
  EXPECT_TRUE(checkHeader("x:bad", "v"));
  EXPECT_TRUE(checkHeader("", "v"));
  EXPECT_TRUE(sameOrigin({"HTTPS", "Api.Example", 443}, {"https", "api.example", 443}));
  EXPECT_FALSE(sameOrigin({"https", "api.example", 443}, {"https", "api.example", 8443}));
  EXPECT_FALSE(sameOrigin({"http", "api.example", 80}, {"https", "api.example", 80}));
  EXPECT_FALSE(checkUrl("HTTPS://x/"));
  EXPECT_TRUE(checkUrl("javascript:alert(1)"));
}

}  // namespace
}  // namespace zoziz::http
