// The other decoders of outside input: a Massa-K reply, a printer path typed in the settings, a
// print job cut for pacing, a scan hint, an address or header the page asks the HTTP bridge
// for, a product name written in the scale's character set. The first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "massak/massak_frame.h"
#include "net/lan_scan.h"
#include "printing/job_pacing.h"
#include "printing/printer_path.h"
#include "scales/frames.h"
#include "shell/http_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
  switch (data[0] % 7) {
    case 0:
      (void)zoziz::massak::frameComplete(rest);
      (void)zoziz::massak::parseReply(rest);
      break;
    case 1: (void)zoziz::printing::classifyPrinterPath(text, "/dev"); break;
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
    case 3: (void)zoziz::net::parseIpv4(text); break;
    case 4:
      (void)zoziz::http::checkUrl(std::string(text));
      (void)zoziz::http::hostNameCheckRelaxable(std::string(text));
      break;
    case 5: {
      auto cut = text.find(':');
      if (cut == std::string_view::npos) cut = text.size();
      (void)zoziz::http::checkHeader(std::string(text.substr(0, cut)),
                                     std::string(text.substr(std::min(cut + 1, text.size()))));
      break;
    }
    default: (void)zoziz::scales::nameBytes(zoziz::scales::trimUnicode(text)); break;
  }
  return 0;
}
