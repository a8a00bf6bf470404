/*
 * Runs smtp-sink as a listening peer through PeerProcess::StartListening, optionally storing each
 * received mail as a file in a temporary folder, and reads those files back. Messages returns the
 * files oldest first by modification time. Parse takes the X-Helo-Args, X-Mail-Args and
 * X-Rcpt-Args lines from each file and treats everything after the Received header and its
 * continuation lines as the content.
 */
#include "tests/support/peers/SmtpSink.h"

#include <QDir>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace corvane::test {

bool SmtpSink::Start(const QStringList& options, bool store) {
  if (!dir_.isValid()) return false;
  QStringList arguments;
  if (geteuid() == 0) {
    // As root smtp-sink drops to another user, who must be able to write.
    const passwd* nobody = getpwnam("nobody");
    // The folder is handed to "nobody" before smtp-sink is told to run as that user.
    if (!nobody || chown(dir_.path().toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) != 0)
      return false;
    arguments << "-u" << "nobody";
  }
  if (store) arguments << "-d" << dir_.path() + "/%Y%m%d%H%M%S.";
  arguments << "-c" << options;
  // The lambda copies the arguments for each attempt, so each retry gets only its own port
  // appended.
  port_ = process_.StartListening("/usr/sbin/smtp-sink", [&](std::uint16_t port) {
    return QStringList(arguments) << QString("127.0.0.1:%1").arg(port) << "256";
  });
  return port_ != 0;
}

// Counts the stored files, so it is 0 when Start was called without `store`.
std::size_t SmtpSink::Count() const { return QDir(dir_.path()).entryList(QDir::Files).size(); }

std::vector<SinkMessage> SmtpSink::Messages() const {
  std::vector<SinkMessage> messages;
  // QDir::Time sorts newest first, and Reversed turns that into oldest first.
  const QFileInfoList files = QDir(dir_.path()).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
  for (const QFileInfo& info : files) {
    QFile file(info.filePath());
    if (file.open(QIODevice::ReadOnly)) messages.push_back(Parse(file.readAll().toStdString()));
  }
  return messages;
}

SinkMessage SmtpSink::Parse(const std::string& file) {
  SinkMessage message;
  std::size_t at = 0;
  bool inReceived = false;
  while (at < file.size()) {
    const std::size_t end = file.find('\n', at);
    const std::string line = file.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
    // After a Received line, the first line that is not indented ends the header part. That line
    // is the first line of the content.
    if (inReceived && !continuation) break;
    // 13 is the length of each prefix, such as "X-Helo-Args: ".
    if (line.rfind("X-Helo-Args: ", 0) == 0) message.helo = line.substr(13);
    if (line.rfind("X-Mail-Args: ", 0) == 0) message.mailFrom = line.substr(13);
    if (line.rfind("X-Rcpt-Args: ", 0) == 0) message.recipients.push_back(line.substr(13));
    if (line.rfind("Received: ", 0) == 0) inReceived = true;
    at = end == std::string::npos ? file.size() : end + 1;
  }
  // Example: "X-Mail-Args: <a@b>\nReceived: x\n\ty\nSubject: hi\n" gives mailFrom "<a@b>" and
  // content "Subject: hi". A file without a Received line gives empty content.
  message.content = file.substr(at);
  if (!message.content.empty() && message.content.back() == '\n') message.content.pop_back();
  return message;
}

}  // namespace corvane::test
