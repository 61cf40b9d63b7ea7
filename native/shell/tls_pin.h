#pragma once
// A payment terminal's pinned key: SHA-256 of the SubjectPublicKeyInfo its certificate carries,
// base64. The structure is read from the certificate's DER by hand: Qt's key object knows only
// some key types and re-encodes what it reads, while the pin has to be taken over the exact bytes
// the terminal presented, whatever its key type.

#include <QByteArray>

#include <optional>
#include <string>

class QSslCertificate;

namespace zoziz::http {

// The SubjectPublicKeyInfo of an X.509 certificate in DER, tag and length included; nothing when
// the bytes are not a certificate.
std::optional<QByteArray> subjectPublicKeyInfo(const QByteArray& certificateDer);

// The pin of a certificate as the page stores it; empty when the certificate cannot be read.
std::string keyPin(const QSslCertificate& certificate);

}  // namespace zoziz::http
