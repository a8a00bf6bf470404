/*
 * Serves SMTP in this process from a Script and records the command lines and contents it
 * receives. Accept takes one connection at a time, resets the transaction and sends the greeting.
 * Read handles the input at once, or with readPace starts the 20 ms pace_ timer, whose ticks call
 * Take. Take parses command lines and, after a 354 reply to DATA, collects the content up to its
 * end line. Reply consumes the next scripted reply for a word, and its 2xx result sets mailOpen_
 * and rcptTaken_, which decide how RCPT and DATA are answered.
 */
#include "tests/support/peers/ScriptedSMTPServer.h"

#include "tests/support/peers/ScriptedConnection.h"

#include <algorithm>
#include <cctype>

namespace corvane::test {

ScriptedSMTPServer::ScriptedSMTPServer(Script script) : script_(std::move(script)) {
  connect(&server_, &QTcpServer::newConnection, this, &ScriptedSMTPServer::Accept);
  connect(&pace_, &QTimer::timeout, this, &ScriptedSMTPServer::Take);
  pace_.setInterval(20);
}

bool ScriptedSMTPServer::Listen(std::uint16_t port) { return server_.listen(QHostAddress::LocalHost, port); }

void ScriptedSMTPServer::Accept() {
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    if (client_) Drop();
    client_ = socket;
    client_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (script_.readPace != 0) {
      // Qt takes no more than this from the system until it is read, and
      // the system holds little more.
      client_->setReadBufferSize(static_cast<qint64>(script_.readPace));
      client_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
    }
    input_.clear();
    inContent_ = false;
    mailOpen_ = false;
    transcript_.push_back("<connect>");
    connect(client_, &QTcpSocket::readyRead, this, &ScriptedSMTPServer::Read);
    connect(client_, &QTcpSocket::disconnected, this, &ScriptedSMTPServer::Drop);
    if (!script_.silent) Write(script_.greeting);
  }
}

void ScriptedSMTPServer::Read() {
  if (script_.readPace == 0) return Take();
  // With pacing, readyRead only starts the timer; Take stops it once no bytes are waiting.
  if (!pace_.isActive()) pace_.start();
}

void ScriptedSMTPServer::Take() {
  if (!client_) return pace_.stop();
  if (script_.readPace != 0 && client_->bytesAvailable() == 0) return pace_.stop();
  input_ += client_->readAll().toStdString();
  while (client_) {
    if (inContent_) {
      // The cut comes once input_ holds at least cutInContentAfter bytes after the 354 reply.
      // cutDone_ is never reset, so this happens once per server.
      if (script_.cutInContentAfter != 0 && !cutDone_ && input_.size() >= script_.cutInContentAfter) {
        cutDone_ = true;
        client_->abort();
        Drop();
        return;
      }
      // The content ends at CR LF "." CR LF; at its very start "." CR LF.
      std::size_t end = input_.rfind(".\r\n", 0) == 0 ? 0 : input_.find("\r\n.\r\n");
      if (end == std::string::npos) return;
      if (end != 0) end += 2;
      contents_.push_back(input_.substr(0, end));
      transcript_.push_back("<content>");
      input_.erase(0, end + 3);
      inContent_ = false;
      // The transaction is closed whatever the reply to "." is.
      mailOpen_ = false;
      Reply(".", "250 2.0.0 queued\r\n");
      continue;
    }
    const std::size_t end = input_.find("\r\n");
    if (end == std::string::npos) return;
    const std::string line = input_.substr(0, end);
    input_.erase(0, end + 2);
    transcript_.push_back(line);
    std::string word = line.substr(0, line.find(' '));
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    // A silent server records the lines but answers none, so it never enters content.
    if (script_.silent) continue;
    if (word == "HELO" || word == "EHLO") {
      Reply(word, word == "EHLO" ? script_.ehlo : "250 scripted.test\r\n");
    } else if (word == "MAIL") {
      // A new MAIL starts the RCPT tally afresh.
      mailOpen_ = Reply(word, "250 2.1.0 Ok\r\n");
      rcptTried_ = rcptTaken_ = false;
    } else if (word == "RCPT") {
      // A pipelining client sends RCPT and DATA before it knows how MAIL
      // and RCPT went: they are answered as the transaction stands.
      if (!mailOpen_) {
        Write("503 5.5.1 Error: need MAIL command\r\n");
      } else {
        rcptTried_ = true;
        // Once any RCPT is accepted, rcptTaken_ stays true for the transaction.
        rcptTaken_ = Reply(word, "250 2.1.5 Ok\r\n") || rcptTaken_;
      }
    } else if (word == "RSET") {
      mailOpen_ = false;
      Reply(word, "250 2.0.0 Ok\r\n");
    } else if (word == "DATA") {
      // These two refusals do not consume the replies scripted for DATA. DATA with no RCPT tried
      // goes to Reply.
      if (!mailOpen_) Write("503 5.5.1 Error: need MAIL command\r\n");
      else if (rcptTried_ && !rcptTaken_) Write("554 5.5.1 Error: no valid recipients\r\n");
      else Reply(word, "354 End data with <CR><LF>.<CR><LF>\r\n");
    } else if (word == "QUIT") {
      Reply(word, "221 2.0.0 Bye\r\n");
      if (client_) client_->disconnectFromHost();
    } else {
      // A line that is no command we know (an AUTH response) is answered
      // from the replies scripted for "".
      Reply(script_.replies.count(word) != 0 ? word : "", "502 5.5.2 Error: command not recognized\r\n");
    }
  }
}

bool ScriptedSMTPServer::Reply(const std::string& word, const std::string& standard) {
  std::string reply = standard;
  auto scripted = script_.replies.find(word);
  if (scripted != script_.replies.end() && !scripted->second.empty()) {
    reply = scripted->second.front();
    scripted->second.pop_front();
  }
  // Only a 354 reply, scripted or standard, starts the content.
  if (word == "DATA" && reply.rfind("354", 0) == 0) inContent_ = true;
  Write(reply);
  // True when the reply's first character is '2'.
  return reply.front() == '2';
}

void ScriptedSMTPServer::Write(const std::string& text) { WriteInPieces(client_, text, script_.writeSize); }

void ScriptedSMTPServer::Drop() { DropClient(this, client_); }

}  // namespace corvane::test
