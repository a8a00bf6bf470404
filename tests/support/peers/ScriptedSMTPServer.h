#pragma once

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace corvane::test {

// A small SMTP server in this process for transcript tests: it answers
// each command with the reply the test scripted for it, or with a standard
// one, and records what the client sent. It serves one connection at a time.
class ScriptedSMTPServer : public QObject {
  Q_OBJECT

 public:
  struct Script {
    // Sent on connecting (may be several lines, "220-..." first).
    std::string greeting = "220-scripted.test ESMTP\r\n220 ready\r\n";
    // The reply to EHLO when none is scripted: the extensions offered.
    std::string ehlo = "250 scripted.test\r\n";
    // Replies by upper-case command word ("HELO", "EHLO", "MAIL", "RCPT",
    // "DATA", "RSET", "QUIT", "AUTH", "STARTTLS", and "" for a line that
    // answers an AUTH challenge) and "." for the end of content, taken in
    // order; when a list runs out, the standard reply. RCPT without a
    // taken MAIL, and DATA without it or after every RCPT was refused, get
    // the refusals a server gives.
    std::map<std::string, std::deque<std::string>> replies{};
    // Replies are written in pieces of this many bytes, each flushed on its
    // own (0: whole).
    std::size_t writeSize = 0;
    // Says nothing at all, not even the greeting.
    bool silent = false;
    // Closes the connection once this many bytes of the first content have
    // arrived (0: never).
    std::size_t cutInContentAfter = 0;
    // A slow link: takes at most this many bytes from the connection every
    // 20 ms (0: as fast as they come).
    std::size_t readPace = 0;
  };

  explicit ScriptedSMTPServer(Script script);

  // On 127.0.0.1 and `port` (0: any free one).
  bool Listen(std::uint16_t port = 0);
  std::uint16_t Port() const { return server_.serverPort(); }

  // Every command line the clients sent, in order, "<connect>" marking the
  // start of each connection and "<content>" each content.
  const std::vector<std::string>& Transcript() const { return transcript_; }
  // Each content as it came over the wire: still dot-stuffed, without the
  // end line.
  const std::vector<std::string>& Contents() const { return contents_; }

 private:
  void Accept();
  void Read();
  void Take();
  // Sends the scripted reply to `word`, else `standard`; true when it was a
  // positive completion (2xx).
  bool Reply(const std::string& word, const std::string& standard);
  void Write(const std::string& text);
  void Drop();

  Script script_;
  QTcpServer server_;
  QTcpSocket* client_ = nullptr;
  QTimer pace_;
  std::string input_;
  bool inContent_ = false;
  // The mail transaction: MAIL taken, RCPT tried, and a RCPT taken.
  bool mailOpen_ = false;
  bool rcptTried_ = false;
  bool rcptTaken_ = false;
  bool cutDone_ = false;
  std::vector<std::string> transcript_;
  std::vector<std::string> contents_;
};

}  // namespace corvane::test
