#pragma once
// Rules for serving the embedded interface: MIME types, the content security policy every
// document carries, and which file answers a path. Shared by the build step and the shell.

#include <string>
#include <vector>

namespace zoziz {

const char* mimeTypeFor(const std::string& path);

// script-src 'self' and the given source expressions; no plugins; no <base> rewriting.
std::string contentSecurityPolicy(const std::vector<std::string>& scriptHashes);

// The document with a CSP meta element as the first child of <head> (so it precedes any script).
std::string withCspMeta(const std::string& html, const std::string& csp);

// The path of a request reduced to the file's key: query and fragment dropped, "/" -> "/index.html".
std::string assetKeyFor(const std::string& requestPath);

}  // namespace zoziz
