#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "shell/channel.h"
#include "shell/tests/dispatcher_fixture.h"

namespace zoziz {
namespace {

class ChannelTest : public DispatcherFixture {
 protected:
  std::vector<Reply> held;  // answers the test gives later
  bool trusted = true;
  ParkedAnswers parked;
  // What the page hands over when the shell takes a call's long strings, and the calls it was asked for.
  QVariant pageGives;
  std::vector<int> takenFor;
  std::vector<std::function<void(const QVariant&)>> takeLater;  // when set, the page answers later
  bool pageAnswersLater = false;
  Channel channel{d, [this] { return trusted; }, nullptr, &parked,
                  [this](int id, std::function<void(const QVariant&)> done) {
                    takenFor.push_back(id);
                    if (pageAnswersLater) takeLater.push_back(std::move(done));
                    else done(pageGives);
                  }};

  // The body parked under an answer's ticket, split by the lengths the answer gives (in UTF-16
  // units, the same as bytes for the ASCII texts here).
  std::vector<std::string> parkedParts(const Json& place) {
    auto taken = parked.take(QString::fromStdString(place["ticket"].get<std::string>()));
    EXPECT_TRUE(taken);
    // Read through the device the page's request gets, in small reads across the parts.
    std::optional<QByteArray> body;
    if (taken) {
      ParkedBodyReader reader(std::move(*taken));
      reader.open(QIODevice::ReadOnly);
      body.emplace();
      while (!reader.atEnd()) body->append(reader.read(4093));
    }
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (const auto& n : place["lengths"]) {
      parts.push_back(body ? body->mid(qsizetype(at), qsizetype(n.get<std::size_t>())).toStdString() : "");
      at += n.get<std::size_t>();
    }
    EXPECT_EQ(at, body ? std::size_t(body->size()) : 0u);
    return parts;
  }

  void SetUp() override {
    d.addBuiltin("echo", [](const Args& a, Reply r) { r.ok(a.object()); });
    d.addBuiltin("many", [](const Args& a, Reply r) {
      r.ok(Json(std::vector<std::string>(a.object().value("n", 0), "short")));
    });
    d.addBuiltin("later", [this](const Args&, Reply r) { held.push_back(r); });
    d.addBuiltin("bytes", [](const Args&, Reply r) { r.ok(Json::binary(Bytes{0, 1, 255})); });
    d.addBuiltin("big", [](const Args& a, Reply r) {
      r.ok(Json::array({Json{{"value", std::string(a.object().value("n", 0), 'x')}}}));
    });
  }
};

TEST_F(ChannelTest, AnswersTheDocumentThatAsked) {
  QSignalSpy answered(&channel, &Channel::answered);
  channel.invoke(1, "later", "{}");
  channel.newDocument();  // the interface restarted
  channel.invoke(1, "later", "{}");
  ASSERT_EQ(held.size(), 2u);
  held[0].ok("for the old document");
  held[1].ok("for the new one");
  QTest::qWait(20);
  ASSERT_EQ(answered.count(), 1);
  EXPECT_EQ(answered[0][2].toString(), "\"for the new one\"");
}

TEST_F(ChannelTest, CarriesErrorsAndBytes) {
  QSignalSpy answered(&channel, &Channel::answered);
  channel.invoke(5, "nope", "{}");
  channel.invoke(6, "bytes", "");
  QTest::qWait(20);
  ASSERT_EQ(answered.count(), 2);
  EXPECT_EQ(answered[0][0].toInt(), 5);
  EXPECT_FALSE(answered[0][1].toBool());
  EXPECT_EQ(answered[0][2].toString(), "Command nope not found");
  EXPECT_EQ(answered[1][3].toInt(), Channel::Base64);
  EXPECT_EQ(QByteArray::fromBase64(answered[1][2].toString().toLatin1()), QByteArray("\x00\x01\xff", 3));
}

TEST_F(ChannelTest, ParksLargeAnswersForOneRead) {
  QSignalSpy answered(&channel, &Channel::answered);
  const int large = int(Channel::kParkFrom);
  channel.invoke(1, "big", QString(R"({"n":%1})").arg(large));
  channel.invoke(2, "big", R"({"n":10})");
  channel.invoke(3, "many", QString(R"({"n":%1})").arg(large / 8));
  QTest::qWait(20);
  ASSERT_EQ(answered.count(), 3);
  // The long string travels as it is, beside the answer's JSON.
  EXPECT_EQ(answered[0][3].toInt(), Channel::Parked);
  const Json place = Json::parse(answered[0][2].toString().toStdString());
  EXPECT_EQ(place["paths"], Json::parse(R"([[0,"value"]])"));
  const QString ticket = QString::fromStdString(place["ticket"].get<std::string>());
  EXPECT_EQ(ticket.size(), 32);
  EXPECT_EQ(parkedParts(place), (std::vector<std::string>{R"([{"value":null}])", std::string(large, 'x')}));
  EXPECT_FALSE(parked.take(ticket));  // once only
  EXPECT_EQ(answered[1][3].toInt(), Channel::JsonText);
  EXPECT_EQ(answered[1][2].toString(), R"([{"value":"xxxxxxxxxx"}])");
  // Large JSON without long strings is parked whole.
  EXPECT_EQ(answered[2][3].toInt(), Channel::Parked);
  const Json whole = Json::parse(answered[2][2].toString().toStdString());
  EXPECT_EQ(whole["paths"], Json::array());
  EXPECT_EQ(parkedParts(whole), (std::vector<std::string>{Json(std::vector<std::string>(large / 8, "short")).dump()}));
}

TEST(LongStrings, AreLiftedOneOrTwoStepsDeep) {
  const std::string l(kLongFrom, 'y');
  const std::string s(kLongFrom - 1, 'z');
  struct Case {
    Json value;
    Json left;
    Json paths;
  };
  const Case cases[] = {
      {l, nullptr, Json::parse("[[]]")},
      {Json::array({l, s, 1}), Json::array({nullptr, s, 1}), Json::parse("[[0]]")},
      {Json::array({Json{{"a", l}, {"b", s}}, Json{{"a", "x"}}}),
       Json::array({Json{{"a", nullptr}, {"b", s}}, Json{{"a", "x"}}}), Json::parse(R"([[0,"a"]])")},
      {Json{{"k", Json{{"deep", Json::array({l})}}}}, Json{{"k", Json{{"deep", Json::array({l})}}}}, Json::array()},
  };
  for (const auto& c : cases) {
    Json value = c.value;
    Json paths;
    const auto out = liftLongStrings(value, paths);
    EXPECT_EQ(value, c.left) << c.paths;
    EXPECT_EQ(paths, c.paths);
    for (const auto& text : out) EXPECT_EQ(text, l);
  }
}

TEST(LongStrings, AreMeasuredInUtf16UnitsAndOnlyWhenValid) {
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"", 0},
      {"abc", 3},
      {"Сүт ₸", 5},
      {"😀x", 3},
      {"\xff", std::nullopt},
      {"\xd0", std::nullopt},              // cut short
      {"\xc0\xaf", std::nullopt},          // over-long
      {"\xed\xa0\x80", std::nullopt},      // a surrogate
      {"\xf4\x90\x80\x80", std::nullopt},  // past U+10FFFF
      // Runs of ASCII longer than a word, around and between other characters.
      {"0123456789abcdСүт0123456789😀01234567", 37},
      {"0123456789abcdef\xff", std::nullopt},
      {"01234567\xd0", std::nullopt},
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(utf16Length(text), units) << text;
  Json invalid = Json::array({std::string(kLongFrom, 'a') + "\xff"});
  Json paths;
  EXPECT_TRUE(liftLongStrings(invalid, paths).empty());
  EXPECT_EQ(paths, Json::array());
  // The lengths of what is lifted come with it.
  Json valid = Json::array({std::string(kLongFrom, 'a') + "₸😀", "short"});
  std::vector<std::size_t> lengths;
  EXPECT_EQ(liftLongStrings(valid, paths, &lengths).size(), 1u);
  EXPECT_EQ(lengths, (std::vector<std::size_t>{kLongFrom + 3}));
}

TEST(LongStrings, AreTakenInPiecesInOrder) {
  const auto piece = [](QVariant index, QVariant text, bool last) { return QVariant(QVariantList{index, text, last}); };
  const QString cyrillic = QStringLiteral("Сүт ");
  {
    LongStringPieces pieces;
    EXPECT_EQ(pieces.add(piece(0, QStringLiteral("ab"), false)), LongStringPieces::More);
    EXPECT_EQ(pieces.add(piece(0.0, cyrillic, false)), LongStringPieces::More);
    EXPECT_EQ(pieces.add(piece(1, QStringLiteral("x"), true)), LongStringPieces::Done);
    const QVariantList got = pieces.strings();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].toByteArray(), QByteArray("ab") + cyrillic.toUtf8());
    EXPECT_EQ(got[1].toByteArray(), QByteArray("x"));
    // Nothing after the last piece.
    EXPECT_EQ(pieces.add(piece(1, QStringLiteral("y"), true)), LongStringPieces::Bad);
  }
  const struct {
    const char* what;
    QVariantList given;
  } refused[] = {
      {"no pieces at all (the call is not known)", {QVariant()}},
      {"a piece that is not a list", {QStringLiteral("ab")}},
      {"a piece of two parts", {QVariantList{0, QStringLiteral("ab")}}},
      {"a piece that is not text", {piece(0, QByteArray("ab"), true)}},
      {"an index that skips a string", {piece(0, QStringLiteral("a"), false), piece(2, QStringLiteral("b"), true)}},
      {"an index that goes back",
       {piece(0, QStringLiteral("a"), false), piece(1, QStringLiteral("b"), false),
        piece(0, QStringLiteral("c"), true)}},
      {"an index that is not a number", {piece(QStringLiteral("one"), QStringLiteral("a"), true)}},
  };
  for (const auto& c : refused) {
    LongStringPieces pieces;
    LongStringPieces::Step step = LongStringPieces::More;
    for (const auto& p : c.given) step = pieces.add(p);
    EXPECT_EQ(step, LongStringPieces::Bad) << c.what;
  }
}

TEST_F(ChannelTest, TakesLongArgumentsFromThePage) {
  QSignalSpy answered(&channel, &Channel::answered);
  const std::string text = "Сүт «Ақ» \"1 л\" \\ \n 😀 ₸";
  // The page hands strings over; bytes are taken as UTF-8 as well.
  pageGives = QVariantList{QString::fromStdString(text), QByteArray("second")};
  channel.invokeWithLongStrings(4, "echo", R"({"db":"x","values":["k",null,null],"body":null})",
                                R"([["values",1],["body"]])");
  QTest::qWait(20);
  EXPECT_EQ(takenFor, std::vector<int>{4});
  ASSERT_EQ(answered.count(), 1);
  ASSERT_TRUE(answered[0][1].toBool()) << answered[0][2].toString().toStdString();
  EXPECT_EQ(Json::parse(answered[0][2].toString().toStdString()),
            (Json{{"db", "x"}, {"values", Json::array({"k", text, nullptr})}, {"body", "second"}}));
}

TEST_F(ChannelTest, RefusesLongArgumentsThatDoNotFit) {
  struct Case {
    const char* what;
    QVariant gives;
    const char* args;
    const char* paths;
  };
  const Case cases[] = {
      {"nothing kept", QVariant(), R"({"v":null})", R"([["v"]])"},
      {"fewer strings than places", QVariantList{}, R"({"v":null})", R"([["v"]])"},
      {"a number, not text", QVariantList{1}, R"({"v":null})", R"([["v"]])"},
      {"a place already taken", QVariantList{QByteArray("t")}, R"({"v":1})", R"([["v"]])"},
      {"a place missing", QVariantList{QByteArray("t")}, R"({"v":[]})", R"([["v",0]])"},
      {"a place too deep", QVariantList{QByteArray("t")}, R"({"v":[[null]]})", R"([["v",0,0]])"},
      {"paths that are no JSON", QVariantList{QByteArray("t")}, R"({"v":null})", "[["},
  };
  for (const auto& c : cases) {
    QSignalSpy answered(&channel, &Channel::answered);
    pageGives = c.gives;
    channel.invokeWithLongStrings(7, "echo", c.args, c.paths);
    QTest::qWait(10);
    ASSERT_EQ(answered.count(), 1) << c.what;
    EXPECT_FALSE(answered[0][1].toBool()) << c.what;
  }
}

TEST_F(ChannelTest, LongArgumentsOfAnOldDocumentReachNoCommand) {
  QSignalSpy answered(&channel, &Channel::answered);
  pageAnswersLater = true;
  channel.invokeWithLongStrings(1, "later", R"({"v":null})", R"([["v"]])");
  ASSERT_EQ(takeLater.size(), 1u);
  channel.newDocument();
  takeLater[0](QVariantList{QByteArray("stale")});
  trusted = false;
  channel.invokeWithLongStrings(2, "later", R"({"v":null})", R"([["v"]])");
  QTest::qWait(20);
  EXPECT_EQ(takeLater.size(), 1u);  // a document from elsewhere is not even asked
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(answered.count(), 0);
}

TEST_F(ChannelTest, DropsParkedAnswersOfAnOldDocument) {
  QSignalSpy answered(&channel, &Channel::answered);
  channel.invoke(1, "big", QString(R"({"n":%1})").arg(int(Channel::kParkFrom)));
  QTest::qWait(20);
  ASSERT_EQ(parked.size(), 1u);
  channel.newDocument();
  EXPECT_EQ(parked.size(), 0u);
}

TEST_F(ChannelTest, IgnoresDocumentsOfAnotherOrigin) {
  QSignalSpy answered(&channel, &Channel::answered);
  trusted = false;
  channel.invoke(1, "later", "{}");
  QTest::qWait(20);
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(answered.count(), 0);
}

}  // namespace
}  // namespace zoziz
