/*
 * Builds a throw-away certificate set by running the openssl command inside the object's temporary
 * folder. Run starts one openssl call and keeps its output in error_ on failure. MakeHost chains
 * two calls, a key with a signing request and then the signed certificate. Make chains the
 * authority and the four hosts with &&, so the first failure stops the rest and its reason is the
 * one kept. Fingerprint and TrustAuthority read the finished files back through Qt.
 */
#include "tests/support/peers/TestCertificates.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace corvane::test {
namespace {

// Added to every host request; the "-copy_extensions copyall" in MakeHost carries them from the
// request into the certificate.
const QStringList kServerExtensions{
    "-addext", "basicConstraints=critical,CA:FALSE",
    "-addext", "extendedKeyUsage=serverAuth"};

}  // namespace

QString TestCertificates::Name(Host host) {
  switch (host) {
    case Host::Valid:
      return "valid";
    case Host::Expired:
      return "expired";
    case Host::WrongName:
      return "wrongname";
    case Host::SelfSigned:
      return "selfsigned";
  }
  // Reached only for a value outside the enum, and then gives an empty name.
  return {};
}

QString TestCertificates::CertificateFile(Host host) const { return Path(Name(host) + ".crt"); }

QString TestCertificates::KeyFile(Host host) const { return Path(Name(host) + ".key"); }

// All file names passed to openssl are bare, so the working directory has to be the temporary
// folder. Merged channels put stderr into the saved error text as well. A run that takes longer
// than 60 s, crashes or exits nonzero counts as failed, and error_ then holds the command line and
// its output.
bool TestCertificates::Run(const QStringList& arguments) {
  QProcess openssl;
  openssl.setWorkingDirectory(dir_.path());
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start("openssl", arguments);
  if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    error_ = "openssl " + arguments.join(' ') + ": " + QString::fromUtf8(openssl.readAll());
    return false;
  }
  return true;
}

// req makes a new 2048-bit RSA key without a passphrase (-nodes) and a request for CN localhost,
// or mail.invalid for WrongName. x509 -req then signs that request as `signing` says, and it runs
// only when req succeeded.
bool TestCertificates::MakeHost(Host host, const QStringList& extensions,
                                const QStringList& signing) {
  const QString name = Name(host);
  return Run(QStringList{"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out",
                         name + ".csr", "-subj", "/CN=" + (host == Host::WrongName ? QString("mail.invalid") : QString("localhost"))} +
             extensions) &&
         Run(QStringList{"x509", "-req", "-in", name + ".csr", "-out", name + ".crt",
                         "-copy_extensions", "copyall"} +
             signing);
}

// The authority comes first because byAuthority names ca.crt and ca.key. Expired signs with "-days
// -1", so it is already past its end at issue. SelfSigned signs with selfsigned.key, which
// MakeHost's req step writes just before.
bool TestCertificates::Make() {
  if (!dir_.isValid()) {
    error_ = "no temporary folder";
    return false;
  }
  const QStringList localhost{"-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"};
  const QStringList byAuthority{"-CA", "ca.crt", "-CAkey", "ca.key", "-days", "30"};
  return Run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
              "ca.crt", "-days", "30", "-subj", "/CN=Corvane Test CA", "-addext",
              "basicConstraints=critical,CA:TRUE", "-addext",
              "keyUsage=critical,keyCertSign,cRLSign"}) &&
         MakeHost(Host::Valid, localhost + kServerExtensions, byAuthority) &&
         MakeHost(Host::Expired, localhost + kServerExtensions,
                  {"-CA", "ca.crt", "-CAkey", "ca.key", "-days", "-1"}) &&
         MakeHost(Host::WrongName,
                  QStringList{"-addext", "subjectAltName=DNS:mail.invalid"} + kServerExtensions,
                  byAuthority) &&
         MakeHost(Host::SelfSigned, localhost + kServerExtensions,
                  {"-key", "selfsigned.key", "-days", "30"});
}

// Takes the first certificate in the file and gives an empty string when none can be read. The
// digest is upper-case hex joined by colons, such as "AB:CD:…".
std::string TestCertificates::Fingerprint(Host host) const {
  const QList<QSslCertificate> certificates = QSslCertificate::fromPath(CertificateFile(host));
  if (certificates.isEmpty()) return {};
  const QByteArray digest = certificates.front().digest(QCryptographicHash::Sha256);
  return digest.toHex(':').toUpper().toStdString();
}

// Only configurations taken from the default after this call see the authority.
void TestCertificates::TrustAuthority() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.addCaCertificates(AuthorityFile());
  QSslConfiguration::setDefaultConfiguration(configuration);
}

}  // namespace corvane::test
