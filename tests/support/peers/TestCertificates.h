#pragma once

#include <QString>
#include <QTemporaryDir>

#include <string>

namespace corvane::test {

// A throw-away certificate authority and host certificates, made with the
// openssl command in a temporary folder that goes with the object. Every
// host certificate names localhost and 127.0.0.1 unless said otherwise;
// each has its key beside it ("<name>.crt", "<name>.key").
class TestCertificates {
 public:
  enum class Host {
    Valid,        // issued by the test authority
    Expired,      // issued by it, expired a day ago
    WrongName,    // issued by it for mail.invalid only
    SelfSigned,   // signed by its own key, not by the authority
  };

  // Makes the authority and every host certificate; false (with the
  // reason in Error()) when openssl failed.
  bool Make();
  const QString& Error() const { return error_; }

  QString AuthorityFile() const { return Path("ca.crt"); }
  QString CertificateFile(Host host) const;
  QString KeyFile(Host host) const;

  // SHA-256 of a host certificate, as our messages show it (AB:CD:...).
  std::string Fingerprint(Host host) const;

  // Makes the authority part of this process's trust store: TLS sockets
  // made from now on take it from Qt's default configuration. (Qt's TLS
  // backend reads neither SSL_CERT_FILE nor SSL_CERT_DIR, so the
  // environment cannot do this.)
  void TrustAuthority() const;

 private:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  static QString Name(Host host);
  bool Run(const QStringList& arguments);
  bool MakeHost(Host host, const QStringList& extensions, const QStringList& signing);

  QTemporaryDir dir_;
  QString error_;
};

}  // namespace corvane::test
