#pragma once
// Printing for window "main": the page's window.print() opens the system print dialog.
//
// The engine here (Qt 6.4) tells only that something asked to print, not which frame, and its
// own printing takes the main document (the register's screen). So the page marks the frame it
// prints (an iframe with `data-print-job`), the shell takes that frame's document, loads it into
// a hidden page of its own, without scripts, and has the engine make a PDF of it: its pages are
// the document's own @page size. The cashier picks the printer in the system print dialog and
// the PDF goes to that CUPS queue as it is, at that size (or to the file the dialog names). The
// engine's own printing onto a QPrinter is not used: in this version it shrinks pages that are
// wider than tall (every shelf label) to the width of the upright page. When the job ends,
// printed, cancelled or failed, the page hears it as the event "print-finished"
// {job, outcome, error}.
//
// ZOZIZ_TEST_PRINT_PDF is for tests only: with it set no dialog opens and the job goes to that
// PDF file, as when the dialog prints to a file; set but empty, it stands for the cashier
// cancelling the dialog.

#include <QByteArray>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/dispatcher.h"
#include "shell/events.h"

class QPrinter;
class QWebEnginePage;
class QWidget;

namespace zoziz {

inline constexpr const char* kPrintFinished = "print-finished";
inline constexpr const char* kTestPrintPdfEnv = "ZOZIZ_TEST_PRINT_PDF";
// The path under zoziz://app/ of a document waiting to be printed, without its ticket.
inline constexpr const char* kPrintDocumentPath = "/.print/";
// Printed documents are only markup and style: no scripts, images only inline.
inline constexpr const char* kPrintDocumentCsp =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; object-src 'none'; base-uri 'none'";

// The width and height in mm of a CSS `size` value of @page ("58mm 30mm"; mm, cm, in, pt, px or
// Q, one length for a square); nullopt for anything else (a paper name, auto).
std::optional<QSizeF> cssPageSizeMm(const QString& value);

// The page for a printed page of `mm`: that size exactly, no margins, landscape when wider
// than tall (page sizes are kept upright and turned).
QPageLayout printedPageLayout(QSizeF mm);

// The CUPS job options for `copies` of a document whose pages are `mm` (when known).
std::vector<std::pair<std::string, std::string>> cupsJobOptions(std::optional<QSizeF> mm, int copies);

enum class PrintOutcome { Printed, Cancelled, Failed };

// The event's payload for the page.
Json printFinishedPayload(const QString& job, PrintOutcome outcome, const QString& error = {});

// Documents waiting for the hidden view to load them, each under a random ticket, read once.
// Lives as a child of the web profile, where the scheme handler finds it.
class PrintDocuments : public QObject {
  Q_OBJECT
 public:
  explicit PrintDocuments(QObject* parent = nullptr) : QObject(parent) {}
  static PrintDocuments& of(QObject& owner);
  QString put(QByteArray html);
  std::optional<QByteArray> take(const QString& ticket);

 private:
  std::map<QString, QByteArray> waiting_;
};

class PagePrinter : public QObject {
  Q_OBJECT
 public:
  using Emit = std::function<void(int handler, const Json& payload)>;
  // `dialogParent` holds the print dialog; `notify` reaches the page's listeners.
  PagePrinter(QWebEnginePage* page, QWidget* dialogParent, EventListeners& listeners, Emit notify);
  ~PagePrinter() override;

 private:
  void requested();
  void takeMarkedFrame();
  void load(const QString& job, const QString& html, const QString& size);
  void choosePrinter();
  void makePdf();
  void deliver(const QByteArray& pdf);
  void finish(PrintOutcome outcome, const QString& error = {});

  QPointer<QWebEnginePage> page_;
  QPointer<QWidget> dialogParent_;
  EventListeners& listeners_;
  Emit emit_;
  bool busy_ = false;
  bool askedAgain_ = false;  // a print request came while a job ran
  QString job_;
  std::optional<QSizeF> pageMm_;
  QWebEnginePage* hidden_ = nullptr;
  std::unique_ptr<QPrinter> printer_;
};

}  // namespace zoziz
