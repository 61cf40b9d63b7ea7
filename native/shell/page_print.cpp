#include "shell/page_print.h"

#include <QApplication>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <span>

#include "printing/spooler.h"
#include "shell/channel.h"
#include "shell/web_page.h"
#include "shell/window_config.h"

namespace zoziz {

namespace {

// Run in the register's page, in a world of its own (the page's scripts cannot stand in): the
// oldest frame marked for printing and not yet taken, its document and its @page size.
const char* const kTakeMarkedFrame = R"JS((function () {
  var frame = document.querySelector('iframe[data-print-job]:not([data-print-taken])');
  if (!frame) return null;
  frame.setAttribute('data-print-taken', '');
  var job = frame.getAttribute('data-print-job');
  var doc = frame.contentDocument;
  if (!doc || !doc.documentElement) return { job: job, html: '', size: '' };
  var size = '';
  Array.prototype.forEach.call(doc.styleSheets, function (sheet) {
    var rules;
    try { rules = sheet.cssRules; } catch (e) { return; }
    Array.prototype.forEach.call(rules, function (rule) {
      if (rule.type === CSSRule.PAGE_RULE && rule.style.getPropertyValue('size')) size = rule.style.getPropertyValue('size');
    });
  });
  return { job: job, html: '<!DOCTYPE html>' + doc.documentElement.outerHTML, size: size };
})())JS";

std::optional<double> lengthMm(const QString& token) {
  static const QRegularExpression re(QStringLiteral("^([0-9]*\\.?[0-9]+)(mm|cm|in|pt|px|q)$"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(token);
  if (!m.hasMatch()) return std::nullopt;
  const double n = m.captured(1).toDouble();
  const QString unit = m.captured(2).toLower();
  double mm = n;
  if (unit == QLatin1String("cm")) mm = n * 10;
  else if (unit == QLatin1String("in")) mm = n * 25.4;
  else if (unit == QLatin1String("pt")) mm = n * 25.4 / 72;
  else if (unit == QLatin1String("px")) mm = n * 25.4 / 96;
  else if (unit == QLatin1String("q")) mm = n / 4;
  if (!(mm > 0) || !std::isfinite(mm)) return std::nullopt;
  return mm;
}

const char* outcomeName(PrintOutcome o) {
  switch (o) {
    case PrintOutcome::Printed: return "printed";
    case PrintOutcome::Cancelled: return "cancelled";
    case PrintOutcome::Failed: return "failed";
  }
  return "failed";
}

}  // namespace

std::optional<QSizeF> cssPageSizeMm(const QString& value) {
  const QStringList parts = value.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (parts.isEmpty() || parts.size() > 2) return std::nullopt;
  const auto w = lengthMm(parts[0]);
  const auto h = parts.size() == 2 ? lengthMm(parts[1]) : w;
  if (!w || !h) return std::nullopt;
  return QSizeF(*w, *h);
}

QPageLayout printedPageLayout(QSizeF mm) {
  const bool wide = mm.width() > mm.height();
  const QSizeF upright = wide ? mm.transposed() : mm;
  return QPageLayout(QPageSize(upright, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                     wide ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                     QPageLayout::Millimeter);
}

std::vector<std::pair<std::string, std::string>> cupsJobOptions(std::optional<QSizeF> mm, int copies) {
  std::vector<std::pair<std::string, std::string>> options;
  if (mm) {
    const auto n = [](double v) {
      return QString::number(v, 'f', 2).remove(QRegularExpression("\\.?0+$")).toStdString();
    };
    options.emplace_back("media", "Custom." + n(mm->width()) + "x" + n(mm->height()) + "mm");
  }
  if (copies > 1) options.emplace_back("copies", std::to_string(copies));
  return options;
}

Json printFinishedPayload(const QString& job, PrintOutcome outcome, const QString& error) {
  Json p{{"job", job.toStdString()}, {"outcome", outcomeName(outcome)}};
  if (!error.isEmpty()) p["error"] = error.toStdString();
  return p;
}

PrintDocuments& PrintDocuments::of(QObject& owner) {
  if (auto* found = owner.findChild<PrintDocuments*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
  return *new PrintDocuments(&owner);
}

QString PrintDocuments::put(QByteArray html) {
  QString ticket = randomTicket();
  waiting_[ticket] = std::move(html);
  return ticket;
}

std::optional<QByteArray> PrintDocuments::take(const QString& ticket) {
  auto it = waiting_.find(ticket);
  if (it == waiting_.end()) return std::nullopt;
  QByteArray html = std::move(it->second);
  waiting_.erase(it);
  return html;
}

PagePrinter::PagePrinter(QWebEnginePage* page, QWidget* dialogParent, EventListeners& listeners, Emit notify)
    : QObject(page), page_(page), dialogParent_(dialogParent), listeners_(listeners), emit_(std::move(notify)) {
  connect(page, &QWebEnginePage::printRequested, this, &PagePrinter::requested);
}

PagePrinter::~PagePrinter() { delete hidden_; }

void PagePrinter::requested() {
  // One job at a time; the next marked frame is taken when this one ends.
  if (busy_) {
    askedAgain_ = true;
    return;
  }
  takeMarkedFrame();
}

void PagePrinter::takeMarkedFrame() {
  if (!page_) return;
  busy_ = true;
  askedAgain_ = false;
  page_->runJavaScript(QString::fromUtf8(kTakeMarkedFrame), QWebEngineScript::ApplicationWorld,
                       [this, self = QPointer<PagePrinter>(this)](const QVariant& v) {
                         if (!self) return;
                         const auto m = v.toMap();
                         if (m.isEmpty()) {
                           // Nothing marked: the main document itself is never printed.
                           busy_ = false;
                           if (askedAgain_) takeMarkedFrame();
                           return;
                         }
                         load(m.value("job").toString(), m.value("html").toString(), m.value("size").toString());
                       });
}

void PagePrinter::load(const QString& job, const QString& html, const QString& size) {
  job_ = job;
  pageMm_ = cssPageSizeMm(size);
  if (html.isEmpty()) {
    finish(PrintOutcome::Failed, QStringLiteral("the document to print could not be read"));
    return;
  }
  hidden_ = new WebPage(page_->profile());
  hidden_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
  hidden_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
  hidden_->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  connect(hidden_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!ok) finish(PrintOutcome::Failed, QStringLiteral("the document to print could not be loaded"));
    else choosePrinter();
  });
  const QString ticket = PrintDocuments::of(*page_->profile()).put(html.toUtf8());
  hidden_->load(QUrl(QStringLiteral("zoziz://app") + QLatin1String(kPrintDocumentPath) + ticket));
}

void PagePrinter::choosePrinter() {
  printer_ = std::make_unique<QPrinter>();
  if (pageMm_) printer_->setPageLayout(printedPageLayout(*pageMm_));
  if (qEnvironmentVariableIsSet(kTestPrintPdfEnv)) {
    const QString file = qEnvironmentVariable(kTestPrintPdfEnv);
    if (file.isEmpty()) {
      finish(PrintOutcome::Cancelled);
      return;
    }
    printer_->setOutputFormat(QPrinter::PdfFormat);
    printer_->setOutputFileName(file);
    makePdf();
    return;
  }
  auto* dialog = new QPrintDialog(printer_.get(), dialogParent_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this](int result) {
    if (result == QDialog::Accepted) makePdf();
    else finish(PrintOutcome::Cancelled);
  });
  dialog->open();
}

void PagePrinter::makePdf() {
  // The document's @page size decides the pages; the printer's page only stands in without one.
  const QPageLayout layout = pageMm_ ? printedPageLayout(*pageMm_) : printer_->pageLayout();
  hidden_->printToPdf(
      [this, self = QPointer<PagePrinter>(this)](const QByteArray& pdf) {
        if (self) deliver(pdf);
      },
      layout);
}

void PagePrinter::deliver(const QByteArray& pdf) {
  if (pdf.isEmpty()) {
    finish(PrintOutcome::Failed, QStringLiteral("the document could not be laid out for printing"));
    return;
  }
  if (printer_->outputFormat() == QPrinter::PdfFormat) {
    QSaveFile file(printer_->outputFileName());
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit()) {
      finish(PrintOutcome::Failed, QStringLiteral("the PDF file could not be written: ") + file.errorString());
      return;
    }
    finish(PrintOutcome::Printed);
    return;
  }
  // The spooler may be slow to answer: the window does not wait for it.
  const std::string printer = printer_->printerName().toStdString();
  const auto options = cupsJobOptions(pageMm_, printer_->copyCount());
  QPointer<PagePrinter> self(this);
  auto* worker = QThread::create([self, pdf, printer, options] {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(pdf.constData()), std::size_t(pdf.size()));
    const Result<> sent = printing::submitToCups(printer, "Labels", bytes, "application/pdf", options);
    QMetaObject::invokeMethod(qApp, [self, sent] {
      if (!self) return;
      if (sent) self->finish(PrintOutcome::Printed);
      else self->finish(PrintOutcome::Failed, QString::fromStdString(sent.refusal()));
    });
  });
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void PagePrinter::finish(PrintOutcome outcome, const QString& error) {
  const Json payload = printFinishedPayload(job_, outcome, error);
  for (int h : listeners_.handlersFor(kPrintFinished, config::kMainWindow)) emit_(h, payload);
  if (hidden_) hidden_->deleteLater();
  hidden_ = nullptr;
  // The printer stays until the next job: a closing dialog may still hold it.
  job_.clear();
  busy_ = false;
  if (askedAgain_) takeMarkedFrame();
}

}  // namespace zoziz
