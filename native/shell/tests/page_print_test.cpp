#include <gtest/gtest.h>

#include <QPageSize>
#include <QRectF>

#include "shell/page_print.h"

namespace zoziz {
namespace {

TEST(PagePrint, ReadsThePrintedPageSizeInMillimetres) {
  struct Case {
    const char* value;
    std::optional<QSizeF> mm;
  };
  const Case cases[] = {
      {"58mm 30mm", QSizeF(58, 30)},
      {" 40mm   30mm ", QSizeF(40, 30)},
      {"30mm 20MM", QSizeF(30, 20)},
      {"5.8cm 3cm", QSizeF(58, 30)},
      {"2in 1in", QSizeF(50.8, 25.4)},
      {"72pt 96px", QSizeF(25.4, 25.4)},
      {"40q", QSizeF(10, 10)},
      {"50mm", QSizeF(50, 50)},
      {"", std::nullopt},
      {"auto", std::nullopt},
      {"A4", std::nullopt},
      {"A4 landscape", std::nullopt},
      {"58mm 30mm 10mm", std::nullopt},
      {"0mm 30mm", std::nullopt},
      {"-58mm 30mm", std::nullopt},
      {"58 30", std::nullopt},
      {"58em 30em", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = cssPageSizeMm(QString::fromUtf8(c.value));
    ASSERT_EQ(got.has_value(), c.mm.has_value()) << c.value;
    if (!got) continue;
    EXPECT_NEAR(got->width(), c.mm->width(), 1e-9) << c.value;
    EXPECT_NEAR(got->height(), c.mm->height(), 1e-9) << c.value;
  }
}

TEST(PagePrint, PageLayoutIsTheLabelWithNoMargins) {
  for (const QSizeF mm : {QSizeF(58, 30), QSizeF(30, 20), QSizeF(40, 60), QSizeF(50, 50)}) {
    const QPageLayout layout = printedPageLayout(mm);
    const QRectF full = layout.fullRect(QPageLayout::Millimeter);
    EXPECT_NEAR(full.width(), mm.width(), 0.01) << mm.width() << "x" << mm.height();
    EXPECT_NEAR(full.height(), mm.height(), 0.01) << mm.width() << "x" << mm.height();
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(0, 0, 0, 0));
    EXPECT_EQ(layout.orientation(), mm.width() > mm.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
  }
}

TEST(PagePrint, CupsJobCarriesTheLabelSizeAndCopies) {
  using Options = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(cupsJobOptions(QSizeF(58, 30), 1), (Options{{"media", "Custom.58x30mm"}}));
  EXPECT_EQ(cupsJobOptions(QSizeF(26.6, 20.25), 3), (Options{{"media", "Custom.26.6x20.25mm"}, {"copies", "3"}}));
  EXPECT_EQ(cupsJobOptions(QSizeF(100, 50), 1), (Options{{"media", "Custom.100x50mm"}}));
  EXPECT_EQ(cupsJobOptions(std::nullopt, 2), (Options{{"copies", "2"}}));
}

TEST(PagePrint, ThePageHearsHowTheJobEnded) {
  EXPECT_EQ(printFinishedPayload("3", PrintOutcome::Printed), (Json{{"job", "3"}, {"outcome", "printed"}}));
  EXPECT_EQ(printFinishedPayload("4", PrintOutcome::Cancelled), (Json{{"job", "4"}, {"outcome", "cancelled"}}));
  EXPECT_EQ(printFinishedPayload("5", PrintOutcome::Failed, "no such printer"),
            (Json{{"job", "5"}, {"outcome", "failed"}, {"error", "no such printer"}}));
}

TEST(PagePrint, DocumentsAreReadOnceUnderTheirTicket) {
  QObject owner;
  auto& docs = PrintDocuments::of(owner);
  EXPECT_EQ(&docs, &PrintDocuments::of(owner));
  const QString a = docs.put("<p>a</p>");
  const QString b = docs.put("<p>b</p>");
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 32);
  EXPECT_EQ(docs.take(b), QByteArray("<p>b</p>"));
  EXPECT_EQ(docs.take(b), std::nullopt);
  EXPECT_EQ(docs.take("not-a-ticket"), std::nullopt);
  EXPECT_EQ(docs.take(a), QByteArray("<p>a</p>"));
}

}  // namespace
}  // namespace zoziz
