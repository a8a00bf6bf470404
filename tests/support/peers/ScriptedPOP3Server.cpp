/*
 * Serves POP3 in this process from a Script and records what the client sends. Accept takes each
 * new connection, dropping the previous one and resetting the session state, then greets at once,
 * or after the handshake when implicitTls is set. Read splits the input at CR LF, records each
 * line and each read, and hands the lines to Command. Command answers by session state: CAPA,
 * STLS, USER, PASS, AUTH and QUIT before login, and LIST, RETR, DELE and RSET after it. DELE only
 * marks a number in deleted_; the marks are applied to mailbox_ at the QUIT of a logged-in
 * session.
 */
#include "tests/support/peers/ScriptedPOP3Server.h"

#include <QSslSocket>

#include "provider/session/TlsListener.h"
#include "tests/support/peers/ScriptedConnection.h"

#include <algorithm>
#include <cctype>

namespace corvane::test {
namespace {

// `text` as the data of a multi-line reply: leading dots doubled, ended by
// CR LF "." CR LF.
std::string Stuffed(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    // A dot at the start of a line is doubled: "a\n.b" becomes "a\n..b\r\n.\r\n".
    if (lineStart && c == '.') out.push_back('.');
    out.push_back(c);
    lineStart = c == '\n';
  }
  // Only a final line without LF gets a CR LF, so empty text gives just ".\r\n".
  if (!out.empty() && out.back() != '\n') out += "\r\n";
  return out + ".\r\n";
}

}  // namespace

// script_ is declared before mailbox_, so it has already been moved in when mailbox_ copies its
// mailbox.
ScriptedPOP3Server::ScriptedPOP3Server(Script script)
    : script_(std::move(script)), mailbox_(script_.mailbox) {}

bool ScriptedPOP3Server::Listen(std::uint16_t port) {
  if (script_.certificateFile.empty()) {
    server_ = std::make_unique<QTcpServer>();
  } else {
    // With a certificate set, the listener is a TlsListener. STLS is offered only with a
    // certificate, so only its connections reach the cast to QSslSocket in Command.
    const auto configuration = internet::TlsListener::ServerConfiguration(
        {internet::Security::StartTls, {}, script_.certificateFile, script_.keyFile});
    if (!configuration) return false;
    server_ = std::make_unique<internet::TlsListener>(*configuration, nullptr);
  }
  connect(server_.get(), &QTcpServer::newConnection, this, &ScriptedPOP3Server::Accept);
  // Port 0 lets the system choose the port, which Port() then reports.
  return server_->listen(QHostAddress::LocalHost, port);
}

void ScriptedPOP3Server::Accept() {
  while (QTcpSocket* socket = server_->nextPendingConnection()) {
    // Only one connection is served at a time: a new one drops the old.
    if (client_) Drop();
    client_ = socket;
    client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    input_.clear();
    deleted_.clear();
    // cutDone_ is not reset here, so the cut in RETR happens once for the server's whole life, not
    // once per connection.
    loggedIn_ = userGiven_ = encrypted_ = false;
    transcript_.push_back("<connect>");
    connect(client_, &QTcpSocket::readyRead, this, &ScriptedPOP3Server::Read);
    connect(client_, &QTcpSocket::disconnected, this, &ScriptedPOP3Server::Drop);
    if (auto* tls = qobject_cast<QSslSocket*>(client_)) {
      connect(tls, &QSslSocket::encrypted, this, [this] {
        encrypted_ = true;
        transcript_.push_back("<tls>");
        if (script_.implicitTls) Greet();
      });
      // A client that refuses the certificate ends the handshake.
      connect(tls, &QSslSocket::errorOccurred, this, &ScriptedPOP3Server::Drop);
      if (script_.implicitTls) {
        tls->startServerEncryption();
        // The greeting waits for the encrypted signal above.
        continue;
      }
    }
    Greet();
  }
}

void ScriptedPOP3Server::Greet() {
  if (!script_.silent) Write(script_.greeting);
}

void ScriptedPOP3Server::Authenticate(const std::string& argument) {
  // The argument is "MECHANISM base64", with the initial response required. Without a space the
  // response stays empty and the login fails.
  const std::string mechanism = argument.substr(0, argument.find(' '));
  const std::string response =
      argument.size() > mechanism.size()
          ? QByteArray::fromBase64(QByteArray::fromStdString(argument.substr(mechanism.size() + 1)))
                .toStdString()
          : std::string();
  const bool listed =
      std::find(script_.sasl.begin(), script_.sasl.end(), mechanism) != script_.sasl.end();
  // Only PLAIN and XOAUTH2 can succeed, and only when listed in script_.sasl. For user "group" and
  // password "secret", PLAIN expects the decoded bytes NUL "group" NUL "secret".
  if (listed && mechanism == "PLAIN" &&
      response == std::string(1, '\0') + script_.user + '\0' + script_.password) {
    loggedIn_ = true;
  } else if (listed && mechanism == "XOAUTH2" &&
             response == "user=" + script_.user + "\x01" + "auth=Bearer " + script_.token + "\x01\x01") {
    loggedIn_ = true;
  }
  Write(loggedIn_ ? "+OK Logged in.\r\n" : "-ERR [AUTH] Authentication failed.\r\n");
}

void ScriptedPOP3Server::Read() {
  if (!client_) return;
  // A partial line stays in input_ until a later read completes it.
  input_ += client_->readAll().toStdString();
  std::size_t end;
  std::string read;
  bool acted = false;
  // client_ is checked on each pass because a command can drop the connection, as the cut in RETR
  // does.
  while (client_ && (end = input_.find("\r\n")) != std::string::npos) {
    const std::string line = input_.substr(0, end);
    input_.erase(0, end + 2);
    read += (read.empty() ? "" : "|") + line;
    // With oneCommandPerRead, only the first line of a read is acted on; the rest are recorded as
    // "<dropped>" and get no reply.
    if (acted && script_.oneCommandPerRead) {
      transcript_.push_back("<dropped> " + line);
      continue;
    }
    acted = true;
    transcript_.push_back(line);
    // A silent server still records every line.
    if (!script_.silent) Command(line);
  }
  if (!read.empty()) reads_.push_back(read);
}

bool ScriptedPOP3Server::Valid(int number) const {
  // Numbers are 1-based, and a message marked for deletion counts as gone until RSET.
  return number >= 1 && number <= static_cast<int>(mailbox_.size()) && !deleted_.count(number);
}

void ScriptedPOP3Server::Command(const std::string& line) {
  std::string word = line.substr(0, line.find(' '));
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  const std::string argument = line.size() > word.size() ? line.substr(word.size() + 1) : "";
  // atoi gives 0 for a missing or non-numeric argument, and Valid rejects 0.
  const int number = std::atoi(argument.c_str());

  const bool stls = !script_.certificateFile.empty() && script_.offerStls && !script_.implicitTls &&
                    !encrypted_;
  if (word == "CAPA" && script_.refuseCapa) {
    Write("-ERR Unknown command.\r\n");
  } else if (word == "CAPA") {
    std::string reply = "+OK\r\n";
    for (const std::string& capability : script_.capabilities) reply += capability + "\r\n";
    if (stls) reply += "STLS\r\n";
    if (!script_.sasl.empty()) {
      reply += "SASL";
      for (const std::string& mechanism : script_.sasl) reply += " " + mechanism;
      reply += "\r\n";
    }
    Write(reply + ".\r\n");
  } else if (word == "STLS" && stls && !loggedIn_) {
    Write("+OK Begin TLS negotiation now.\r\n" + script_.afterStls);
    // Whatever the client sent behind STLS is not carried into TLS.
    input_.clear();
    static_cast<QSslSocket*>(client_)->startServerEncryption();
  } else if ((word == "USER" || word == "PASS" || word == "AUTH") && !loggedIn_ &&
             script_.loginOnlyOverTls && !encrypted_) {
    Write("-ERR [PRIVACY] Plaintext authentication disallowed on non-secure connections.\r\n");
  } else if (word == "QUIT" && script_.silentQuit) {
    // No reply, no deletion, and the connection stays open.
    return;
  } else if (word == "QUIT") {
    if (loggedIn_) {
      // Erased from the highest number down so that the lower indexes stay valid: marks {2, 4} of
      // 5 messages erase index 3, then index 1.
      for (auto it = deleted_.rbegin(); it != deleted_.rend(); ++it) mailbox_.erase(mailbox_.begin() + (*it - 1));
    }
    deleted_.clear();
    Write("+OK bye\r\n");
    client_->disconnectFromHost();
  } else if (!loggedIn_) {
    if (word == "AUTH") {
      Authenticate(argument);
    } else if (word == "USER") {
      // USER always answers +OK, even for a wrong user; the following PASS then fails.
      userGiven_ = argument == script_.user;
      Write("+OK\r\n");
    } else if (word == "PASS" && userGiven_ && argument == script_.password) {
      loggedIn_ = true;
      Write("+OK Logged in.\r\n");
    } else if (word == "PASS") {
      Write("-ERR [AUTH] Authentication failed.\r\n");
    } else {
      Write("-ERR Unknown command.\r\n");
    }
  } else if (word == "LIST" && script_.rejectList) {
    Write("-ERR listing refused\r\n");
  } else if (word == "LIST") {
    // The count leaves out the messages marked for deletion.
    std::string reply = "+OK " + std::to_string(mailbox_.size() - deleted_.size()) + " messages\r\n";
    for (int i = 1; i <= static_cast<int>(mailbox_.size()); ++i)
      if (Valid(i))
        reply += std::to_string(i) + " " +
                 std::to_string(script_.listedSize ? script_.listedSize : mailbox_[i - 1].size()) + "\r\n";
    Write(reply + ".\r\n");
  } else if (word == "RETR" && (!Valid(number) || script_.rejectRetr.count(number))) {
    Write("-ERR no such message\r\n");
  } else if (word == "RETR") {
    // The octet count is the size of the raw text, before dot-stuffing.
    const std::string reply = "+OK " + std::to_string(mailbox_[number - 1].size()) + " octets\r\n" +
                              Stuffed(mailbox_[number - 1]);
    if (number == script_.cutDuringRetr && !cutDone_) {
      cutDone_ = true;
      // Sends half of the reply bytes, status line included, then aborts the connection.
      Write(reply.substr(0, reply.size() / 2));
      client_->flush();
      client_->abort();
      Drop();
      return;
    }
    Write(reply);
  } else if (word == "DELE" && script_.rejectDele.count(number)) {
    Write("-ERR cannot delete\r\n");
  } else if (word == "DELE" && Valid(number)) {
    deleted_.insert(number);
    Write("+OK Marked to be deleted.\r\n");
  } else if (word == "DELE") {
    Write("-ERR no such message\r\n");
  } else if (word == "RSET") {
    deleted_.clear();
    Write("+OK\r\n");
  } else {
    Write("-ERR Unknown command.\r\n");
  }
}

void ScriptedPOP3Server::Write(const std::string& text) { WriteInPieces(client_, text, script_.writeSize); }

void ScriptedPOP3Server::Drop() { DropClient(this, client_); }

}  // namespace corvane::test
