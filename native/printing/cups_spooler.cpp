#include <cups/cups.h>

#include "printing/spooler.h"

namespace zoziz::printing {

namespace {

class CupsSpooler final : public Spooler {
 public:
  // Asks the scheduler itself (CUPS-Get-Printers) rather than the destination helpers, which
  // may browse the network for printers; the register lists only installed queues.
  std::vector<std::string> printers() override {
    ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    ipp_status_t status = cupsLastError();
    if (!response) {
      if (status == IPP_STATUS_ERROR_NOT_FOUND) return {};
      throw SpoolerError(cupsLastErrorString());
    }
    std::vector<std::string> names;
    if (status <= IPP_STATUS_OK_EVENTS_COMPLETE) {
      for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
           a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME))
        names.emplace_back(ippGetString(a, 0, nullptr));
    }
    ippDelete(response);
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE && status != IPP_STATUS_ERROR_NOT_FOUND)
      throw SpoolerError(cupsLastErrorString());
    return names;
  }

  Result<> submit(const std::string& printer, const std::string& title, std::span<const std::uint8_t> data) override {
    return submitToCups(printer, title, data, CUPS_FORMAT_RAW);
  }
};

}  // namespace

std::unique_ptr<Spooler> makeCupsSpooler() { return std::make_unique<CupsSpooler>(); }

Result<> submitToCups(const std::string& printer, const std::string& title, std::span<const std::uint8_t> data,
                      const char* format, const std::vector<std::pair<std::string, std::string>>& jobOptions) {
  cups_option_t* options = nullptr;
  int count = cupsAddOption("document-format", format, 0, &options);
  for (const auto& [name, value] : jobOptions) count = cupsAddOption(name.c_str(), value.c_str(), count, &options);
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer.c_str(), title.c_str(), count, options);
  cupsFreeOptions(count, options);
  if (job == 0) return Refusal{cupsLastErrorString()};
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer.c_str(), job, title.c_str(), format, 1) != HTTP_STATUS_CONTINUE)
    return Refusal{cupsLastErrorString()};
  if (!data.empty() && cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(data.data()),
                                            data.size()) != HTTP_STATUS_CONTINUE) {
    cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str());
    return Refusal{cupsLastErrorString()};
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer.c_str()) > IPP_STATUS_OK_EVENTS_COMPLETE)
    return Refusal{cupsLastErrorString()};
  return {};
}

}  // namespace zoziz::printing
