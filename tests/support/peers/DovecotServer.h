#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::test {

// Dovecot as a POP3 server of one mailbox, on a free loopback port, with a
// configuration of its own in a temporary folder (plain-text login, no
// TLS unless UseTls was called). Stopped when the object goes.
class DovecotServer {
 public:
  // Before Start: offer STLS on Port() and TLS from the first byte on
  // TlsPort(), with this certificate and key; and take SASL PLAIN, LOGIN
  // and XOAUTH2 (whose token it checks as if it were the password).
  void UseTls(const QString& certificateFile, const QString& keyFile);
  bool Start(const std::string& user, const std::string& password);
  void Stop() { process_.Stop(); }
  std::uint16_t Port() const { return port_; }
  std::uint16_t TlsPort() const { return tlsPort_; }

  // Replaces the mailbox by `messages`; the first becomes message 1. Texts
  // may have LF or CR LF line ends (Dovecot serves both as CR LF).
  bool FillMailbox(const std::vector<std::string>& messages);

  // The texts of the messages in the mailbox now, each once, in no
  // particular order.
  std::vector<std::string> MailboxMessages() const;
  std::size_t MailboxCount() const { return MailboxMessages().size(); }

  // Its log so far (written a little after the fact).
  std::string Log() const;

 private:
  QString Maildir() const;

  QTemporaryDir dir_;
  PeerProcess process_;
  std::uint16_t port_ = 0;
  std::uint16_t tlsPort_ = 0;
  QString certificateFile_;
  QString keyFile_;
  std::string user_;
};

}  // namespace corvane::test
