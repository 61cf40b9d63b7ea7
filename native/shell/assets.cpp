#include "shell/assets.h"

#include <brotli/decode.h>

#include <cstring>

#include "shell/asset_rules.h"

namespace zoziz {

Result<std::string> brotliDecompress(const unsigned char* data, std::size_t size, std::size_t expected) {
  std::string out(expected, '\0');
  std::size_t outSize = expected;
  auto res = BrotliDecoderDecompress(size, data, &outSize, reinterpret_cast<uint8_t*>(out.data()));
  if (res != BROTLI_DECODER_RESULT_SUCCESS) return Refusal{"the embedded file does not decompress"};
  if (outSize != expected) return Refusal{"the embedded file is not of its recorded size"};
  return out;
}

const EmbeddedFile* AssetStore::find(const std::string& key) const {
  for (const auto& f : files_)
    if (key == f.path) return &f;
  return nullptr;
}

std::optional<Asset> AssetStore::lookup(const std::string& requestPath) const {
  const EmbeddedFile* f = find(assetKeyFor(requestPath));
  if (!f) f = find("/index.html");
  if (!f) return std::nullopt;
  auto body = brotliDecompress(f->data, f->packedSize, f->size);
  if (!body) return std::nullopt;
  return Asset{f->path, mimeTypeFor(f->path), std::move(body).value()};
}

}  // namespace zoziz
