#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/tests/fixtures.h"
#include "updater/update_error.h"
#include "updater/updater.h"
#include "updater/url.h"

namespace zoziz::updater {
namespace {

TEST(Versions, OrderBySemanticVersionRules) {
  struct Case {
    const char *a, *b;
    int want;
  };
  const std::vector<Case> cases = {
      {"0.4.36", "0.4.36", 0},
      {"0.4.37", "0.4.36", 1},
      {"0.4.35", "0.4.36", -1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.4.37-rc.1", "0.4.37", -1},
      {"0.4.37-rc.1", "0.4.36", 1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"0.4.36+build.7", "0.4.36", 0},
  };
  for (const auto& c : cases) {
    auto a = parseVersion(c.a), b = parseVersion(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compareVersions(*a, *b), c.want) << c.a << " vs " << c.b;
  }
}

TEST(Versions, RefuseWhatIsNotAVersion) {
  for (const char* bad : {"", "0.4", "0.4.36.1", "v0.4.36", "00.4.36", "0.4.36-", "0.4.36-01", "0.4.x", " 0.4.36",
                          "0.4.36+", "-1.0.0", "99999999999999999999.0.0"})
    EXPECT_FALSE(parseVersion(bad)) << bad;
}

TEST(TrustedComment, MustNameTheVersionAsAWord) {
  struct Case {
    const char* comment;
    bool want;
  };
  const std::vector<Case> cases = {
      {"zoziz 0.4.37", true},
      {"0.4.37", true},
      {"version:0.4.37\tfile:x", true},
      {"0.4.370", false},
      {"10.4.37", false},
      {"0.4.37-rc.1", false},
      {"v0.4.37", false},
      {"timestamp:1 file:pkg", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(namesVersion(c.comment, "0.4.37"), c.want) << c.comment;
}

TEST(UpdateUrls, HttpsEverywherePlainHttpOnlyOnLoopback) {
  struct Case {
    const char* url;
    bool parses;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://downloads.example.kz/u.json", true, true},
      {"HTTPS://Downloads.Example.KZ:8443/a?b=c", true, true},
      {"http://127.0.0.1:8080/u.json", true, true},
      {"http://127.9.9.9/u.json", true, true},
      {"http://[::1]:81/u.json", true, true},
      {"http://localhost/u.json", true, false},  // a name may resolve anywhere
      {"http://10.77.0.1/u.json", true, false},
      {"http://downloads.example.kz/u.json", true, false},
      {"ftp://downloads.example.kz/u.json", false, false},
      {"https://user:pw@downloads.example.kz/", false, false},
      {"https://downloads.example.kz:0/", false, false},
      {"https://downloads.example.kz:70000/", false, false},
      {"https://bad host/", false, false},
      {"https://[::1/", false, false},
      {"/relative/path", false, false},
  };
  for (const auto& c : cases) {
    auto u = parseUrl(c.url);
    EXPECT_EQ(bool(u), c.parses) << c.url;
    if (u) {
      EXPECT_EQ(checkUpdateUrl(*u, true).ok(), c.allowed) << c.url;
    }
    // The register itself takes https only.
    if (u) {
      EXPECT_EQ(checkUpdateUrl(*u, false).ok(), c.allowed && u->scheme == "https") << c.url;
    }
  }
  auto u = parseUrl("https://h.kz:8443/a/b?x=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->host, "h.kz");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->target, "/a/b?x=1");
  EXPECT_EQ(parseUrl("https://h.kz?x")->target, "/?x");
  EXPECT_EQ(checkUpdateUrl(*parseUrl("http://10.77.0.1/u.json"), true),
            Refusal{"update address must use https: http://10.77.0.1/u.json"});
}

TEST(UpdateUrls, RedirectsResolveToAbsoluteAddressesOnly) {
  auto base = *parseUrl("https://h.kz/downloads/a.json");
  EXPECT_EQ(resolveLocation(base, "/cdn/b.json")->text, "https://h.kz:443/cdn/b.json");
  EXPECT_EQ(resolveLocation(base, "https://cdn.kz/b.json")->host, "cdn.kz");
  EXPECT_EQ(resolveLocation(base, "/cdn/b.json#part")->target, "/cdn/b.json");
  EXPECT_FALSE(resolveLocation(base, "b.json"));
  EXPECT_FALSE(resolveLocation(base, "//cdn.kz/b.json"));
  EXPECT_FALSE(resolveLocation(base, ""));
}

TEST(Manifest, AnnouncesOnlyNewerVersions) {
  struct Case {
    const char* json;
    std::optional<std::string> version;  // nothing: no update
  };
  const std::vector<Case> cases = {
      {R"({"version":"0.4.37","url":"https://h.kz/p"})", "0.4.37"},
      {R"({"version":"1.0.0","url":"https://h.kz/p","notes":"x"})", "1.0.0"},
      {R"({"version":"0.4.36","url":"https://h.kz/p"})", std::nullopt},
      {R"({"version":"0.4.35","url":"https://h.kz/p"})", std::nullopt},
      {R"({"version":"0.4.36-rc.1","url":"https://h.kz/p"})", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = readManifest(c.json, "0.4.36");
    EXPECT_EQ(got ? std::optional(got->version) : std::nullopt, c.version) << c.json;
  }
  struct Bad {
    const char* json;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"not json", "invalid update manifest"},
      {"[]", "invalid update manifest"},
      {R"({"version":"0.4.37"})", "invalid update manifest"},
      {R"({"version":37,"url":"https://h.kz/p"})", "invalid update manifest"},
      {R"({"version":"latest","url":"https://h.kz/p"})", "invalid version in update manifest: latest"},
  };
  for (const auto& b : bad) {
    try {
      readManifest(b.json, "0.4.36");
      ADD_FAILURE() << b.json;
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

TEST(Endpoint, TargetAndArchAreFilledIn) {
  EXPECT_EQ(fillEndpoint("https://h.kz/downloads/zoziz/updates/{{target}}-{{arch}}.json", "linux", "x86_64"),
            "https://h.kz/downloads/zoziz/updates/linux-x86_64.json");
}

TEST(PublicKeySetting, TakesTheWholeFileOrTheKeyLine) {
  testing::ScratchDir dir;
  testing::SigningKey key(dir.path());
  auto fromFile = parsePublicKey(key.pubkeySetting());
  ASSERT_TRUE(fromFile);
  EXPECT_EQ(key.pubkeySetting().size(), 152u);
  std::string keyLine = testing::readText(dir.path() / "key.pub");
  keyLine = keyLine.substr(keyLine.find('\n') + 1);
  auto fromLine = parsePublicKey(keyLine);
  ASSERT_TRUE(fromLine);
  EXPECT_EQ(fromLine->key, fromFile->key);
  EXPECT_EQ(fromLine->keyId, fromFile->keyId);
  for (const char* bad : {"", "not base64!", "QUJD", "dW50cnVzdGVkIGNvbW1lbnQ6IHgKUVVKRA=="})
    EXPECT_FALSE(parsePublicKey(bad)) << bad;
}

}  // namespace
}  // namespace zoziz::updater
