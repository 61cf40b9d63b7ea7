#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/asset_rules.h"
#include "shell/assets.h"

namespace zoziz {
namespace {

std::vector<unsigned char> compress(const std::string& s) {
  size_t n = BrotliEncoderMaxCompressedSize(s.size()) + 16;
  std::vector<unsigned char> out(n);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, s.size(),
                        reinterpret_cast<const uint8_t*>(s.data()), &n, out.data());
  out.resize(n);
  return out;
}

TEST(Assets, ServesFilesAndFallsBackToTheIndex) {
  const std::string index = "<!doctype html><div id=\"root\"></div>";
  const std::string script = "export const a = 1;";
  const auto pi = compress(index), ps = compress(script);
  const EmbeddedFile files[] = {{"/index.html", pi.data(), pi.size(), index.size()},
                                {"/assets/index-abc.js", ps.data(), ps.size(), script.size()}};
  AssetStore store(files);
  struct Case {
    const char* path;
    const char* file;
    const char* mime;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/sale/screen", "/index.html", "text/html"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/assets/index-abc.js", "/assets/index-abc.js", "text/javascript"},
      {"/assets/index-abc.js?v=2", "/assets/index-abc.js", "text/javascript"},
  };
  for (const auto& c : cases) {
    auto a = store.lookup(c.path);
    ASSERT_TRUE(a) << c.path;
    EXPECT_EQ(a->path, c.file) << c.path;
    EXPECT_EQ(a->mime, c.mime) << c.path;
    EXPECT_EQ(a->body, a->path == std::string("/index.html") ? index : script);
  }
  // A damaged blob is not served as if it were whole.
  const EmbeddedFile broken[] = {{"/index.html", ps.data(), ps.size(), index.size()}};
  EXPECT_FALSE(AssetStore(broken).lookup("/"));
}

TEST(Assets, MimeTypes) {
  struct Case {
    const char* path;
    const char* mime;
  };
  const Case cases[] = {
      {"/a.JS", "text/javascript"}, {"/a.mjs", "text/javascript"},   {"/a.css", "text/css"},
      {"/logo.png", "image/png"},   {"/x.svg", "image/svg+xml"},     {"/c.json", "application/json"},
      {"/f.woff2", "font/woff2"},   {"/w.wasm", "application/wasm"}, {"/noext", "application/octet-stream"}};
  for (const auto& c : cases) EXPECT_STREQ(mimeTypeFor(c.path), c.mime) << c.path;
}

TEST(Assets, ContentSecurityPolicyPrecedesEveryScript) {
  const std::string csp = contentSecurityPolicy({"'sha256-abc='", "'sha256-def='"});
  EXPECT_EQ(csp, "script-src 'self' 'sha256-abc=' 'sha256-def='; object-src 'none'; base-uri 'none'");
  const std::string html = "<html><head lang=x><script src=/a.js></script></head></html>";
  const std::string out = withCspMeta(html, csp);
  EXPECT_EQ(out.find("<head lang=x><meta http-equiv=\"Content-Security-Policy\" content=\"" + csp + "\" />"),
            std::string("<html>").size());
  EXPECT_LT(out.find("Content-Security-Policy"), out.find("<script"));
}

TEST(Assets, TheEmbeddedInterfaceIsWholeAndCarriesItsPolicy) {
  AssetStore store(embeddedFiles());
  auto index = store.lookup("/");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find(std::string("content=\"") + embeddedCsp() + "\""), std::string::npos);
  EXPECT_NE(index->body.find("id=\"root\""), std::string::npos);
  for (const auto& f : embeddedFiles()) EXPECT_TRUE(brotliDecompress(f.data, f.packedSize, f.size)) << f.path;
  for (const auto& h : embeddedScriptHashes()) EXPECT_EQ(h.size(), 53u) << h;
}

}  // namespace
}  // namespace zoziz
