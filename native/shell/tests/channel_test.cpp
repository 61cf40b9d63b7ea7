#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "dispatcher_fixture.h"
#include "channel.h"

namespace zoziz {
namespace {

class ChannelTest : public DispatcherFixture {
 protected:
  std::vector<Reply> held;  // answers the test gives later
  bool trusted = true;
  ParkedAnswers parked;
  Channel channel{d, [this] { return trusted; }, nullptr, &parked};

  void SetUp() override {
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
  QTest::qWait(20);
  ASSERT_EQ(answered.count(), 2);
  EXPECT_EQ(answered[0][3].toInt(), Channel::Parked);
  const QString ticket = answered[0][2].toString();
  EXPECT_EQ(ticket.size(), 32);
  auto body = parked.take(ticket);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->toStdString(), Json::array({Json{{"value", std::string(large, 'x')}}}).dump());
  EXPECT_FALSE(parked.take(ticket));  // once only
  EXPECT_EQ(answered[1][3].toInt(), Channel::JsonText);
  EXPECT_EQ(answered[1][2].toString(), R"([{"value":"xxxxxxxxxx"}])");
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
