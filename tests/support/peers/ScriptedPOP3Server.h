#pragma once

#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace corvane::test {

// A small POP3 server of one mailbox in this process, for transcript tests.
// Like a real server it deletes only at QUIT: a connection that is lost
// keeps every message. It serves one connection at a time.
class ScriptedPOP3Server : public QObject {
  Q_OBJECT

 public:
  struct Script {
    std::vector<std::string> mailbox{};  // message texts (CR LF), message 1 first
    std::string user = "group";
    std::string password = "secret";
    std::string greeting = "+OK scripted POP3 ready\r\n";
    bool rejectList = false;          // LIST answers -ERR
    std::set<int> rejectRetr{};       // RETR of these numbers answers -ERR
    int cutDuringRetr = 0;            // the first RETR of this number sends half, then closes
    std::size_t writeSize = 0;        // replies written in pieces of this size (0: whole)
    bool silent = false;              // says nothing at all
    // The CAPA list (a server that lists PIPELINING takes several commands
    // in one read); CAPA answers -ERR when refuseCapa is set.
    std::vector<std::string> capabilities{"TOP", "UIDL", "USER"};
    bool refuseCapa = false;
    // Like some servers, acts on the first command of each read and drops
    // the rest of it.
    bool oneCommandPerRead = false;
    std::set<int> rejectDele{};       // DELE of these numbers answers -ERR
    bool silentQuit = false;          // QUIT gets no answer and deletes nothing
    std::size_t listedSize = 0;       // LIST gives this size for every message (0: the true one)
    // TLS: with a certificate and key, STLS is listed and taken, or with
    // implicitTls the handshake comes before the greeting.
    std::string certificateFile{};
    std::string keyFile{};
    bool implicitTls = false;
    bool offerStls = true;            // STLS is listed and taken (with a certificate)
    bool loginOnlyOverTls = false;    // USER, PASS and AUTH in plain text answer -ERR
    std::string afterStls{};          // sent in plain text behind STLS's +OK
    // SASL mechanisms listed as "SASL ..." in CAPA and taken by AUTH: PLAIN
    // checks user and password, XOAUTH2 the user and `token`.
    std::vector<std::string> sasl{};
    std::string token{};
  };

  explicit ScriptedPOP3Server(Script script);

  // On 127.0.0.1 and `port` (0: any free one).
  bool Listen(std::uint16_t port = 0);
  std::uint16_t Port() const { return server_ ? server_->serverPort() : 0; }

  // Command lines of all connections, "<connect>" marking each start and
  // "<tls>" each handshake done.
  const std::vector<std::string>& Transcript() const { return transcript_; }
  // The command lines of each read, joined by "|".
  const std::vector<std::string>& Reads() const { return reads_; }
  // The mailbox now (deletions are applied at QUIT).
  const std::vector<std::string>& Mailbox() const { return mailbox_; }

 private:
  void Accept();
  void Greet();
  void Authenticate(const std::string& argument);
  void Read();
  void Command(const std::string& line);
  void Write(const std::string& text);
  void Drop();
  bool Valid(int number) const;

  Script script_;
  std::unique_ptr<QTcpServer> server_;
  QTcpSocket* client_ = nullptr;
  std::string input_;
  std::vector<std::string> mailbox_;
  std::set<int> deleted_;
  bool loggedIn_ = false;
  bool encrypted_ = false;
  bool userGiven_ = false;
  bool cutDone_ = false;
  std::vector<std::string> transcript_;
  std::vector<std::string> reads_;
};

}  // namespace corvane::test
