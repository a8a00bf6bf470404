#pragma once

#include <QTemporaryDir>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::test {

// One message as smtp-sink stored it.
struct SinkMessage {
  std::string helo;                     // argument of HELO
  std::string mailFrom;                 // argument of MAIL FROM, with its brackets
  std::vector<std::string> recipients;  // argument of each RCPT TO, with brackets
  std::string content;                  // the content, dot-unstuffed, LF line ends
};

// Postfix's smtp-sink on a free loopback port, writing each message it
// takes into a file of its own in a temporary folder. Stopped when the
// object goes.
class SmtpSink {
 public:
  // `options`: further smtp-sink options (fault injection such as "-Q DATA").
  // Without `store` the messages are only counted, not written to files.
  bool Start(const QStringList& options = {}, bool store = true);
  void Stop() { process_.Stop(); }
  std::uint16_t Port() const { return port_; }

  // The messages stored so far, oldest first by file time.
  std::vector<SinkMessage> Messages() const;
  std::size_t Count() const;

  // Reads one stored file: the trace fields smtp-sink puts in front (up to
  // and including its Received field) and the blank line it adds at the end
  // are taken off.
  static SinkMessage Parse(const std::string& file);

 private:
  QTemporaryDir dir_;
  PeerProcess process_;
  std::uint16_t port_ = 0;
};

}  // namespace corvane::test
