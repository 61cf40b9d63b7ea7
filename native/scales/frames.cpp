#include "scales/frames.h"

#include <algorithm>
#include <cstdio>

namespace zoziz::scales {
namespace {

void putLe16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void putData(Bytes& frame, std::size_t at, const Bytes& data) {
  std::copy_n(data.begin(), std::min(data.size(), kDataArea), frame.begin() + static_cast<std::ptrdiff_t>(at));
}

// One code point from UTF-8; malformed input yields U+FFFD and advances one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (b & 0x3F);
  }
  i += len;
  return c;
}

// Byte length of the code point that ends just before `end`.
std::size_t lastCodePointStart(std::string_view s, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
  return start;
}

}  // namespace

std::uint16_t checksum(const std::uint8_t* p, std::size_t n) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += p[i];
  return static_cast<std::uint16_t>(sum & 0xFFFF);
}

Bytes classic_frame(std::uint8_t command, std::uint16_t parameter, const Bytes& data) {
  Bytes f(kClassicFrameSize, 0);
  f[0] = command;
  putLe16(f, 1, parameter);
  putData(f, 3, data);
  putLe16(f, 259, checksum(f.data(), 259));
  return f;
}

Bytes v2_frame(std::uint16_t command, std::uint32_t address, const Bytes& data) {
  Bytes f(kV2FrameSize, 0);
  f[0] = 0xD2;
  putLe16(f, 1, command);
  putLe32(f, 3, address);
  putData(f, 7, data);
  putLe16(f, 263, checksum(f.data(), 263));
  return f;
}

void to_bcd(std::uint64_t value, std::size_t n, std::uint8_t* out) {
  for (std::size_t i = n; i-- > 0;) {
    auto low = static_cast<std::uint8_t>(value % 10);
    value /= 10;
    auto high = static_cast<std::uint8_t>(value % 10);
    value /= 10;
    out[i] = static_cast<std::uint8_t>((high << 4) | low);
  }
}

Bytes to_bcd(std::uint64_t value, std::size_t n) {
  Bytes out(n);
  to_bcd(value, n, out.data());
  return out;
}

Bytes password_bcd(std::uint32_t password) {
  Bytes b = to_bcd(password, 4);
  std::reverse(b.begin(), b.end());
  return b;
}

Bytes clockBcd(const ScaleClock& now) {
  Bytes out;
  out.reserve(6);
  for (auto v : now) out.push_back(to_bcd(v % 100, 1)[0]);
  return out;
}

bool isUnicodeSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trimUnicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!isUnicodeSpace(nextCodePoint(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = lastCodePointStart(text, end);
    std::size_t probe = start;
    if (!isUnicodeSpace(nextCodePoint(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::uint8_t scale_char(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return static_cast<std::uint8_t>(c);
  if (c >= 0x410 && c <= 0x44F) return static_cast<std::uint8_t>(c - 0x350);
  switch (c) {
    case U'Ё': return 0xA8;
    case U'ё': return 0xB8;
    case U'І': return 'I';
    case U'і': return 'i';
    // Kazakh letters fold to the Russian letters they resemble.
    case U'Ә': return 0xC0;
    case U'ә': return 0xE0;
    case U'Ғ': return 0xC3;
    case U'ғ': return 0xE3;
    case U'Қ': return 0xCA;
    case U'қ': return 0xEA;
    case U'Ң': return 0xCD;
    case U'ң': return 0xED;
    case U'Ө': return 0xCE;
    case U'ө': return 0xEE;
    case U'Ү':
    case U'Ұ': return 0xD3;
    case U'ү':
    case U'ұ': return 0xF3;
    case U'Һ': return 0xD5;
    case U'һ': return 0xF5;
    case U'«':
    case U'»':
    case U'“':
    case U'”': return '"';
    case U'–':
    case U'—': return '-';
    case U'№': return 0xB9;
    default: return '?';
  }
}

Bytes nameBytes(std::string_view utf8) {
  Bytes out(kNameBytes, ' ');
  std::string_view name = trimUnicode(utf8);
  std::size_t i = 0;
  for (std::size_t n = 0; n < kNameBytes && i < name.size(); ++n) out[n] = scale_char(nextCodePoint(name, i));
  return out;
}

Bytes plu_record_classic(const ScalePlu& plu) {
  Bytes r(kClassicRecordSize, 0);
  Bytes name = nameBytes(plu.name);
  std::copy(name.begin(), name.end(), r.begin());
  to_bcd(plu.lfCode, 3, &r[36]);
  to_bcd(plu.dept, 1, &r[41]);
  r[42] = plu.barcodeType;
  to_bcd(plu.price, 4, &r[43]);
  r[47] = 0x04;
  putLe16(r, 48, plu.shelfDays);
  to_bcd(plu.code, 5, &r[59]);
  return r;
}

Bytes plu_record_v2(const ScalePlu& plu) {
  Bytes r(kV2RecordSize, 0);
  std::fill_n(r.begin(), 72, ' ');
  Bytes name = nameBytes(plu.name);
  std::copy(name.begin(), name.end(), r.begin());
  to_bcd(plu.lfCode, 3, &r[72]);
  to_bcd(plu.code, 5, &r[75]);
  r[80] = plu.barcodeType;
  to_bcd(plu.price, 4, &r[81]);
  r[85] = 0x04;
  to_bcd(plu.dept, 1, &r[86]);
  putLe16(r, 90, plu.shelfDays);
  return r;
}

bool pluFits(const ScalePlu& plu) {
  return plu.lfCode <= kMaxLfCode && plu.code <= kMaxCode && plu.price <= kMaxPrice && plu.dept <= kMaxDept;
}

Bytes clear_frame(ProtocolKind kind) {
  if (kind == ProtocolKind::V2) return v2_frame(1, 1, {});
  return classic_frame(0x0E, 4, Bytes(5, 0x04));
}

std::vector<Bytes> plu_frames(ProtocolKind kind, const std::vector<ScalePlu>& plus) {
  const bool v2 = kind == ProtocolKind::V2;
  const std::size_t perFrame = v2 ? 2 : 4;
  const std::size_t recordSize = v2 ? kV2RecordSize : kClassicRecordSize;
  Bytes blank(recordSize, 0);
  std::fill_n(blank.begin(), kNameBytes, ' ');

  std::vector<Bytes> frames;
  frames.reserve((plus.size() + perFrame - 1) / perFrame);
  for (std::size_t first = 0; first < plus.size(); first += perFrame) {
    Bytes data;
    data.reserve(perFrame * recordSize);
    for (std::size_t k = first; k < first + perFrame; ++k) {
      Bytes rec = k >= plus.size() ? blank : v2 ? plu_record_v2(plus[k]) : plu_record_classic(plus[k]);
      data.insert(data.end(), rec.begin(), rec.end());
    }
    auto group = static_cast<std::uint32_t>(first / perFrame);
    frames.push_back(v2 ? v2_frame(2, group, data) : classic_frame(0x0B, 0, data));
  }
  return frames;
}

std::vector<Bytes> hotkey_frames(ProtocolKind kind, const std::vector<std::uint32_t>& keys) {
  std::vector<Bytes> frames;
  for (std::size_t first = 0; first < keys.size(); first += kHotkeysPerFrame) {
    Bytes data;
    for (std::size_t k = first; k < std::min(keys.size(), first + kHotkeysPerFrame); ++k) {
      Bytes key = to_bcd(std::min(keys[k], kMaxHotkey), 3);
      data.insert(data.end(), key.begin(), key.end());
    }
    auto slot = static_cast<std::uint16_t>(1016 + first / kHotkeysPerFrame);
    frames.push_back(kind == ProtocolKind::V2 ? v2_frame(4, slot, data) : classic_frame(2, slot, data));
  }
  return frames;
}

Bytes labelHeader(std::uint8_t slot, std::uint16_t width, std::uint16_t height, const std::vector<LabelField>& fields) {
  Bytes h(kLabelHeaderSize, 0);
  h[0] = slot;
  putLe16(h, 1, width);
  putLe16(h, 3, height);
  for (const auto& f : fields) {
    if (f.id >= kLabelFieldIds) continue;
    std::size_t at = 8 + 8 * static_cast<std::size_t>(f.id);
    h[at] = 0x01;
    putLe16(h, at + 1, f.x);
    putLe16(h, at + 3, f.y);
    h[at + 5] = f.font;
    h[at + 6] = f.flag;
    h[at + 7] = f.size;
  }
  return h;
}

Bytes labelClosingBlock() {
  Bytes b(kClosingBlockSize, 0);
  const std::uint8_t head[] = {0xA1, 0xB2, 0x00, 0x00, 0x01, 0x01};
  std::copy(std::begin(head), std::end(head), b.begin());
  const std::uint8_t marks[] = {0xFE, 0xFE, 0x00, 0x01, 0x41, 0x42, 0x43, 0x00};
  std::copy(std::begin(marks), std::end(marks), b.begin() + 256);
  for (std::uint8_t n = 1; n <= 13; ++n) {
    std::size_t at = 264 + 4 * (n - 1);
    b[at] = 0xFE;
    b[at + 1] = 0xFE;
    b[at + 2] = n;
  }
  return b;
}

Bytes labelStream(const Bytes& bitmap) {
  Bytes s = bitmap;
  s.resize((bitmap.size() + kDataArea - 1) / kDataArea * kDataArea, 0);
  Bytes block = labelClosingBlock();
  s.insert(s.end(), block.begin(), block.end());
  return s;
}

std::optional<std::vector<Bytes>> label_frames(ProtocolKind kind, std::uint8_t slot, std::uint16_t width,
                                               std::uint16_t height, const std::vector<LabelField>& fields,
                                               const Bytes& bitmap) {
  if (height == 0 || slot < 6 || slot > 13 || width < 1 || width > 448) return std::nullopt;
  if (bitmap.size() != static_cast<std::size_t>(height) * kLabelRowBytes) return std::nullopt;
  const std::size_t chunks = (bitmap.size() + kDataArea - 1) / kDataArea + kClosingBlockSize / kDataArea;
  if (chunks > kMaxLabelChunks) return std::nullopt;

  const bool v2 = kind == ProtocolKind::V2;
  const auto base = static_cast<std::uint32_t>(slot - 6);
  std::vector<Bytes> frames;
  frames.reserve(1 + chunks);
  Bytes header = labelHeader(slot, width, height, fields);
  frames.push_back(v2 ? v2_frame(0x1E, base, header) : classic_frame(0x90, static_cast<std::uint16_t>(base), header));

  Bytes stream = labelStream(bitmap);
  for (std::size_t n = 0; n < chunks; ++n) {
    Bytes chunk(stream.begin() + static_cast<std::ptrdiff_t>(n * kDataArea),
                stream.begin() + static_cast<std::ptrdiff_t>((n + 1) * kDataArea));
    auto address = static_cast<std::uint32_t>(n * kDataArea) + base;
    frames.push_back(v2 ? v2_frame(0x20, address, chunk)
                        : classic_frame(0x91, static_cast<std::uint16_t>(address & 0xFFFF), chunk));
  }
  return frames;
}

Bytes clockPayload(std::uint32_t password, const ScaleClock& now) {
  Bytes p = password_bcd(password);
  Bytes clock = clockBcd(now);
  p.insert(p.end(), clock.begin(), clock.end());
  p.push_back(0);
  return p;
}

Bytes openingFrameV2(std::uint32_t password, const ScaleClock& now) {
  Bytes data = clockPayload(password, now);
  data.resize(12, 0);
  const std::string_view tag = "RONGTA_PV2.0";
  data.insert(data.end(), tag.begin(), tag.end());
  Bytes f = classic_frame(0x0E, 1, data);
  f.resize(kV2FrameSize, 0);
  return f;
}

Bytes openingFrameClassic(std::uint32_t password, const ScaleClock& now) {
  return classic_frame(0x0E, 1, clockPayload(password, now));
}

Bytes closingFrame(std::uint32_t password) { return classic_frame(0x0E, 2, password_bcd(password)); }

std::string unexpectedReply(std::uint8_t firstByte) {
  char hex[3];
  std::snprintf(hex, sizeof hex, "%02x", firstByte);
  return std::string("ответ весов 0x") + hex;
}

Result<> judgeAck(const Bytes& reply) {
  std::uint8_t first = reply.empty() ? 0 : reply[0];
  if (first == 0x02) return {};
  if (first == 0x55) return Refusal{std::string(kNak)};
  return Refusal{unexpectedReply(first)};
}

OpeningVerdict judgeOpening(const Bytes& reply) {
  std::uint8_t first = reply.empty() ? 0 : reply[0];
  if (first == 0x0E) {
    const std::string_view tag = "RONGTA_PV2.0";
    bool v2 = reply.size() >= 15 && reply[1] == 0x01 && reply[2] == 0x00 &&
              std::equal(tag.begin(), tag.end(), reply.begin() + 3);
    if (v2) return {ProtocolKind::V2, {}};
    return {std::nullopt, unexpectedReply(first)};
  }
  if (first == 0x02) return {ProtocolKind::Classic, {}};
  if (first == 0x55) return {std::nullopt, kNak};
  return {std::nullopt, unexpectedReply(first)};
}

}  // namespace zoziz::scales
