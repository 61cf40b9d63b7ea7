// What devices and settings hand the native side: a Massa-K reply, a printer path typed in the
// settings, a print job cut for pacing, a scan hint. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "job_pacing.h"
#include "lan_scan.h"
#include "massak_frame.h"
#include "printer_path.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 4) {
    case 0:
      (void)zoziz::massak::frameComplete(rest);
      (void)zoziz::massak::parseReply(rest);
      break;
    case 1:
      (void)zoziz::printing::classifyPrinterPath(text, "/dev");
      break;
    case 2: {
      // The pieces cover the job in order, none over the piece size unless one command is longer.
      auto pieces = zoziz::printing::splitJob(rest);
      std::size_t at = 0;
      for (const auto& p : pieces) {
        if (p.start != at || p.length == 0) std::abort();
        at += p.length;
      }
      if (at != rest.size()) std::abort();
      break;
    }
    default:
      (void)zoziz::net::parseIpv4(text);
      break;
  }
  return 0;
}
