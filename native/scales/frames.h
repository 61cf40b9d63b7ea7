#pragma once
// Bytes of the label-scale protocol: frames, packed BCD, item names, records, hot keys, labels,
// and the judgement of replies. Pure functions; the link (link.h) only moves these bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/command.h"
#include "core/result.h"
#include "scales/scale_types.h"

namespace zoziz::scales {

inline constexpr std::size_t kDataArea = 256;
inline constexpr std::size_t kClassicFrameSize = 261;
inline constexpr std::size_t kV2FrameSize = 265;
inline constexpr std::size_t kNameBytes = 36;
inline constexpr std::size_t kClassicRecordSize = 64;
inline constexpr std::size_t kV2RecordSize = 124;
inline constexpr std::size_t kHotkeysPerFrame = 84;
inline constexpr std::size_t kMaxHotkeys = 252;
inline constexpr std::size_t kLabelRowBytes = 56;
inline constexpr std::size_t kLabelHeaderSize = 248;
inline constexpr std::size_t kLabelFieldIds = 30;
inline constexpr std::size_t kClosingBlockSize = 1024;
// Classic chunk parameters are 16 bits (chunk × 256 + slot − 6): beyond 256 chunks they repeat
// and the scale would write later chunks over earlier ones.
inline constexpr std::size_t kMaxLabelChunks = 256;

// Largest values each BCD field holds whole.
inline constexpr std::uint64_t kMaxLfCode = 999'999;
inline constexpr std::uint64_t kMaxCode = 9'999'999'999ULL;
inline constexpr std::uint64_t kMaxPrice = 99'999'999;
inline constexpr std::uint64_t kMaxDept = 99;  // one BCD byte
inline constexpr std::uint32_t kMaxHotkey = 999'999;

// Fixed words the page translates.
inline constexpr const char* kTimeout = "timeout";
inline constexpr const char* kNak = "nak";
inline constexpr const char* kBadLabel = "bad-label";
inline constexpr const char* kBadHotkeys = "bad-hotkeys";
inline constexpr const char* kBadPlu = "bad-plu";

// Sum of the bytes modulo 65,536.
std::uint16_t checksum(const std::uint8_t* p, std::size_t n);

// 261 bytes: command, parameter (LE), 256-byte data area, checksum of bytes 0..258 (LE).
Bytes classic_frame(std::uint8_t command, std::uint16_t parameter, const Bytes& data);
// 265 bytes: 0xD2, command word (LE), address (LE), 256-byte data area, checksum of 0..262 (LE).
Bytes v2_frame(std::uint16_t command, std::uint32_t address, const Bytes& data);

// `value` modulo 10^(2n) as 2n digits, most significant byte first, into out[0..n).
void to_bcd(std::uint64_t value, std::size_t n, std::uint8_t* out);
Bytes to_bcd(std::uint64_t value, std::size_t n);
// Eight digits, least significant pair first.
Bytes password_bcd(std::uint32_t password);
// Six bytes: year % 100, month, day, hour, minute, second, each as two BCD digits.
Bytes clockBcd(const ScaleClock& now);

// The scale's single-byte code page for one character; 0x3F for what it cannot show.
std::uint8_t scale_char(char32_t c);
// Unicode white space, as trimmed from hosts and names.
bool isUnicodeSpace(char32_t c);
// Trims Unicode white space at both ends of UTF-8 text.
std::string_view trimUnicode(std::string_view text);
// The 36-byte name field: trimmed, one byte per character, cut at 36, space-filled.
Bytes nameBytes(std::string_view utf8);

Bytes plu_record_classic(const ScalePlu& plu);
Bytes plu_record_v2(const ScalePlu& plu);

// Whether every number of the record fits its BCD field (a wider one would land on another PLU).
bool pluFits(const ScalePlu& plu);

Bytes clear_frame(ProtocolKind kind);
std::vector<Bytes> plu_frames(ProtocolKind kind, const std::vector<ScalePlu>& plus);
std::vector<Bytes> hotkey_frames(ProtocolKind kind, const std::vector<std::uint32_t>& keys);

// The 248-byte header: slot, width, height and the placements of fields 0..29.
Bytes labelHeader(std::uint8_t slot, std::uint16_t width, std::uint16_t height, const std::vector<LabelField>& fields);
// The fixed block that ends every label stream.
Bytes labelClosingBlock();
// Bitmap, zeros to a multiple of 256, closing block.
Bytes labelStream(const Bytes& bitmap);
// The header frame, then one frame per 256-byte chunk of the stream; std::nullopt when the
// geometry or bitmap length is wrong (the caller answers "bad-label").
std::optional<std::vector<Bytes>> label_frames(ProtocolKind kind, std::uint8_t slot, std::uint16_t width,
                                               std::uint16_t height, const std::vector<LabelField>& fields,
                                               const Bytes& bitmap);

// Session frames, always classic.
Bytes clockPayload(std::uint32_t password, const ScaleClock& now);         // 11 bytes
Bytes openingFrameV2(std::uint32_t password, const ScaleClock& now);       // 265 bytes, tagged
Bytes openingFrameClassic(std::uint32_t password, const ScaleClock& now);  // 261 bytes
Bytes closingFrame(std::uint32_t password);

// Judgement of a reply to an acknowledged frame: accepted, or refused with the failure.
Result<> judgeAck(const Bytes& reply);
// "ответ весов 0x" and the byte in two lower-case hex digits.
std::string unexpectedReply(std::uint8_t firstByte);

// Judgement of the reply to the tagged opening.
struct OpeningVerdict {
  std::optional<ProtocolKind> kind;  // set when the opening succeeded
  std::string failure;               // otherwise
};
OpeningVerdict judgeOpening(const Bytes& reply);

}  // namespace zoziz::scales
