#include <gtest/gtest.h>

#include "shell/http_policy.h"

namespace zoziz::http {
namespace {

TEST(HttpPolicy, HostNameCheckRelaxesOnlyForLanAndLoopbackLiterals) {
  struct Case {
    const char* host;
    bool relaxable;
  };
  const Case cases[] = {
      {"127.0.0.1", true},   {"10.77.0.5", true},       {"172.16.0.1", true},       {"172.31.255.255", true},
      {"172.32.0.1", false}, {"172.15.0.1", false},     {"192.168.1.20", true},     {"192.169.1.20", false},
      {"8.8.8.8", false},    {"[::1]", true},           {"fd12::1", true},          {"2001:db8::1", false},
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
      {301, "POST", "GET", false},     {302, "POST", "GET", false},  {302, "PUT", "PUT", false},
      {303, "PUT", "GET", false},      {303, "HEAD", "HEAD", false}, {307, "POST", "POST", true},
      {308, "DELETE", "DELETE", true}, {200, "GET", "", false},      {304, "GET", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(redirectMethod(c.status, c.method), c.next) << c.status << c.method;
    EXPECT_EQ(redirectKeepsBody(c.status), c.keepsBody) << c.status;
  }
  EXPECT_TRUE(checkRedirect("http", "https").ok());
  EXPECT_TRUE(checkRedirect("https", "https").ok());
  EXPECT_EQ(checkRedirect("https", "http"), Refusal{"redirect not allowed: from https to http"});
  EXPECT_FALSE(checkRedirect("http", "file").ok());
  EXPECT_FALSE(checkRedirect("https", "data").ok());
}

TEST(HttpPolicy, HeadersAndOrigins) {
  for (const char* h :
       {"x-device-token", "X-Cashier-Token", "AccessToken", "Authorization", "Cookie", "Proxy-Authorization"})
    EXPECT_TRUE(isCredentialHeader(h)) << h;
  for (const char* h : {"x-zoziz-version", "authorization-x", "content-type"}) EXPECT_FALSE(isCredentialHeader(h)) << h;
  EXPECT_TRUE(checkHeader("x-ok", "value with spaces").ok());
  EXPECT_FALSE(checkHeader("x-bad", "a\nb").ok());
  EXPECT_FALSE(checkHeader("x-bad", "a\rb").ok());
  EXPECT_FALSE(checkHeader("x:bad", "v").ok());
  EXPECT_FALSE(checkHeader("", "v").ok());
  EXPECT_TRUE(sameOrigin({"HTTPS", "Api.Example", 443}, {"https", "api.example", 443}));
  EXPECT_FALSE(sameOrigin({"https", "api.example", 443}, {"https", "api.example", 8443}));
  EXPECT_FALSE(sameOrigin({"http", "api.example", 80}, {"https", "api.example", 80}));
  EXPECT_TRUE(checkUrl("HTTPS://x/").ok());
  EXPECT_FALSE(checkUrl("javascript:alert(1)").ok());
}

}  // namespace
}  // namespace zoziz::http
