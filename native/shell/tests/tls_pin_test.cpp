#include <gtest/gtest.h>

#include <QSslCertificate>

#include "shell/tests/test_http_server.h"
#include "shell/tls_pin.h"

namespace zoziz::http {
namespace {

TEST(TlsPin, IsTheKeyOpensslReadsFromTheCertificate) {
  for (auto algorithm : {QSsl::Ec, QSsl::Rsa}) {
    const auto key = testing::makeTestTlsKey("terminal", algorithm);
    EXPECT_EQ(keyPin(key.certificate), key.pin) << algorithm;
    EXPECT_EQ(key.pin.size(), 44u);
  }
  EXPECT_EQ(keyPin(QSslCertificate()), "");
}

TEST(TlsPin, BytesThatAreNoCertificateGiveNoKey) {
  const QByteArray der = testing::makeTestTlsKey("terminal").certificate.toDer();
  const auto spki = subjectPublicKeyInfo(der);
  ASSERT_TRUE(spki);
  QByteArray longLength = der;
  longLength[1] = static_cast<char>(0x85);  // a length of five bytes
  QByteArray indefinite = der;
  indefinite[1] = static_cast<char>(0x80);
  QByteArray notASequence = der;
  notASequence[0] = 0x31;
  const QByteArray cases[] = {
      {},
      der.left(1),
      der.left(2),
      der.left(der.size() / 2),
      der.left(der.size() - 1),
      longLength,
      indefinite,
      notASequence,
      QByteArray("\x30\x03\x30\x01\x00", 5),
      QByteArray("\x30\x84\xff\xff\xff\xff", 6),
  };
  for (const auto& bytes : cases) EXPECT_FALSE(subjectPublicKeyInfo(bytes)) << bytes.toHex().left(40).toStdString();
}

}  // namespace
}  // namespace zoziz::http
