#include "shell/tls_pin.h"

#include <QCryptographicHash>
#include <QSslCertificate>

#include <cstdint>

namespace zoziz::http {

namespace {

constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kVersionTag = 0xa0;  // [0] EXPLICIT, present from version 2 on

// One DER element: where its content starts and how long it is.
struct Element {
  unsigned char tag;
  qsizetype start;   // the tag's offset
  qsizetype body;    // the content's offset
  qsizetype length;  // the content's length
  qsizetype end() const { return body + length; }
};

// The element at `at` that must end by `limit`; definite lengths only, as DER has them.
std::optional<Element> elementAt(const QByteArray& der, qsizetype at, qsizetype limit) {
  if (at + 2 > limit) return std::nullopt;
  const auto byte = [&](qsizetype i) { return static_cast<unsigned char>(der[i]); };
  Element e{byte(at), at, at + 2, byte(at + 1)};
  if (e.length & 0x80) {
    const int count = static_cast<int>(e.length & 0x7f);
    if (count == 0 || count > 4 || at + 2 + count > limit) return std::nullopt;
    std::uint64_t length = 0;
    for (int i = 0; i < count; ++i) length = (length << 8) | byte(at + 2 + i);
    e.body = at + 2 + count;
    e.length = static_cast<qsizetype>(length);
  }
  if (e.length > limit - e.body) return std::nullopt;
  return e;
}

}  // namespace

std::optional<QByteArray> subjectPublicKeyInfo(const QByteArray& der) {
  // Certificate ::= SEQUENCE { tbsCertificate, signatureAlgorithm, signature }
  // TBSCertificate ::= SEQUENCE { [0] version OPTIONAL, serialNumber, signature, issuer,
  //                               validity, subject, subjectPublicKeyInfo, ... }
  const auto certificate = elementAt(der, 0, der.size());
  if (!certificate || certificate->tag != kSequence) return std::nullopt;
  const auto tbs = elementAt(der, certificate->body, certificate->end());
  if (!tbs || tbs->tag != kSequence) return std::nullopt;
  auto field = elementAt(der, tbs->body, tbs->end());
  if (field && field->tag == kVersionTag) field = elementAt(der, field->end(), tbs->end());
  // serialNumber, signature, issuer, validity and subject come before the key.
  for (int skip = 0; skip < 5 && field; ++skip) field = elementAt(der, field->end(), tbs->end());
  if (!field || field->tag != kSequence) return std::nullopt;
  return der.mid(field->start, field->end() - field->start);
}

std::string keyPin(const QSslCertificate& certificate) {
  if (certificate.isNull()) return {};
  const auto spki = subjectPublicKeyInfo(certificate.toDer());
  if (!spki) return {};
  return QCryptographicHash::hash(*spki, QCryptographicHash::Sha256).toBase64().toStdString();
}

}  // namespace zoziz::http
