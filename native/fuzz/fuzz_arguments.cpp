// The argument text of one call, as the dispatcher decodes it: the strict parser in both of its
// forms must agree (the compact byte arrays read back as the numbers of the text), never crash
// on any depth or size, and every decoder a command uses must answer bad values with its error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/strict_json.h"
#include "printing/print_job.h"
#include "scales/decode.h"

namespace {

using namespace zoziz;

template <class T>
void tryDecode(const Args& args, const std::string& key) {
  try {
    (void)args.required<T>(key);
  } catch (const CommandError&) {
    // The argument error: what bad input must get.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto plain = parseStrictJson(text);
  auto compact = parseStrictJson(text, {4});
  if (plain.error.has_value() != compact.error.has_value()) std::abort();
  if (plain.error) return 0;
  if (expandByteArrays(compact.value) != plain.value) std::abort();
  if (!compact.value.is_object()) return 0;
  Args args("fuzz", compact.value);
  for (auto it = compact.value.begin(); it != compact.value.end(); ++it) {
    const std::string& key = it.key();
    tryDecode<Bytes>(args, key);
    tryDecode<std::vector<std::uint16_t>>(args, key);
    tryDecode<std::vector<std::string>>(args, key);
    tryDecode<std::uint32_t>(args, key);
    tryDecode<printing::PrinterTarget>(args, key);
    tryDecode<std::vector<scales::ScalePlu>>(args, key);
    tryDecode<std::vector<scales::LabelField>>(args, key);
    tryDecode<scales::ScaleClock>(args, key);
  }
  return 0;
}
