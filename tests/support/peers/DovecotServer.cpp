#include "tests/support/peers/DovecotServer.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>
#include <set>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace corvane::test {
namespace {

bool WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Dovecot refuses mail owned by root: run as root, the mail folders belong
// to nobody.
bool GiveToNobody(const QString& path) {
  const passwd* nobody = getpwnam("nobody");
  if (geteuid() != 0) return true;
  return nobody && chown(path.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) == 0;
}

// The users Dovecot runs its parts as and reads the mail as. Run as root
// it takes its own defaults and nobody for the mail; run as anyone else it
// can only be that user, and cannot enter a chroot.
QString UserSettings(const QString& root) {
  if (geteuid() == 0)
    return "userdb {\n  driver = static\n  args = uid=nobody gid=nogroup home=" + root + "/home/%u\n}\n";
  const passwd* user = getpwuid(geteuid());
  const group* group = getgrgid(getegid());
  if (!user || !group) return {};
  const QString name = QString::fromLocal8Bit(user->pw_name);
  const QString groupName = QString::fromLocal8Bit(group->gr_name);
  return QString("default_login_user = %1\n"
                 "default_internal_user = %1\n"
                 "default_internal_group = %2\n"
                 "service anvil {\n  chroot =\n}\n"
                 "userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/home/%u\n}\n")
      .arg(name, groupName, root);
}

}  // namespace

QString DovecotServer::Maildir() const {
  return dir_.path() + "/home/" + QString::fromStdString(user_) + "/Maildir";
}

void DovecotServer::UseTls(const QString& certificateFile, const QString& keyFile) {
  certificateFile_ = certificateFile;
  keyFile_ = keyFile;
}

bool DovecotServer::Start(const std::string& user, const std::string& password) {
  if (!dir_.isValid()) return false;
  user_ = user;
  const QString root = dir_.path();
  const QString users = UserSettings(root);
  if (users.isEmpty()) return false;
  // Dovecot reads the mail as nobody, through this folder.
  QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                  QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                  QFile::ExeOther);
  QDir().mkpath(root + "/run");
  QDir().mkpath(root + "/state");
  if (!WriteFile(root + "/passwd", QByteArray::fromStdString(user + ":{PLAIN}" + password + "\n")) ||
      !FillMailbox({}))
    return false;
  const auto configure = [&](std::uint16_t port) {
    QString tls = "ssl = no\n";
    QString tlsListener;
    if (!certificateFile_.isEmpty()) {
      tlsPort_ = FreeLoopbackPort();
      tls = QString("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n"
                    "auth_mechanisms = plain login xoauth2\n")
                .arg(certificateFile_, keyFile_);
      tlsListener = QString("  inet_listener pop3s {\n    address = 127.0.0.1\n    port = %1\n"
                            "    ssl = yes\n  }\n")
                        .arg(tlsPort_);
    }
    const QString config = QString(R"(instance_name = corvane-test-%2
base_dir = %1/run
state_dir = %1/state
log_path = %1/dovecot.log
protocols = pop3
listen = 127.0.0.1
%4disable_plaintext_auth = no
passdb {
  driver = passwd-file
  args = %1/passwd
}
%3mail_location = maildir:~/Maildir
service pop3-login {
  chroot =
  inet_listener pop3 {
    address = 127.0.0.1
    port = %2
  }
%5}
)")
                               .arg(root, QString::number(port), users, tls, tlsListener);
    WriteFile(root + "/dovecot.conf", config.toUtf8());
    return QStringList{"-F", "-c", root + "/dovecot.conf"};
  };
  port_ = process_.StartListening("/usr/sbin/dovecot", configure);
  return port_ != 0;
}

bool DovecotServer::FillMailbox(const std::vector<std::string>& messages) {
  // Dovecot's index and UID list go with the messages, or it lists
  // messages that are no longer there.
  const QString home = dir_.path() + "/home/" + QString::fromStdString(user_);
  QDir(Maildir()).removeRecursively();
  for (const char* sub : {"/tmp", "/new", "/cur"})
    if (!QDir().mkpath(Maildir() + sub)) return false;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    // Names that sort in mailbox order; Dovecot numbers new mail that way.
    // The part that differs comes last before the sizes: Dovecot hashes
    // the names, and a long common tail made its table collide (LIST of
    // 10,000 messages took forty times as long as it does now). S= and W=
    // carry the sizes on disk and with CRLF line ends, as in the names of
    // the mail Dovecot delivers itself.
    const std::string& text = messages[i];
    std::size_t virtualSize = text.size();
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      if (at == 0 || text[at - 1] != '\r') ++virtualSize;
    const QString name =
        QString("%1.P1.corvane%2,S=%3,W=%4").arg(1000000000 + i).arg(i).arg(text.size()).arg(virtualSize);
    const QString tmp = Maildir() + "/tmp/" + name;
    if (!WriteFile(tmp, QByteArray::fromStdString(messages[i])) || !GiveToNobody(tmp) ||
        !QFile::rename(tmp, Maildir() + "/new/" + name))
      return false;
  }
  for (const QString& path : {home, Maildir(), Maildir() + "/tmp", Maildir() + "/new", Maildir() + "/cur"})
    if (!GiveToNobody(path)) return false;
  return true;
}

std::vector<std::string> DovecotServer::MailboxMessages() const {
  // A running Dovecot moves messages from new/ to cur/ and renames them in
  // cur/ as their flags change, so a listed file may be gone when it is
  // read. A message keeps the part of its name before ':' throughout:
  // new/ is listed before cur/, so a message moved meanwhile is found in
  // cur/, and one renamed within cur/ is found by listing again.
  std::map<QString, std::string> messages;  // by that lasting part
  for (int attempt = 0; attempt < 50; ++attempt) {
    messages.clear();
    std::set<QString> missed;
    for (const char* sub : {"/new", "/cur"}) {
      const QDir dir(Maildir() + sub);
      for (const QString& name : dir.entryList(QDir::Files)) {
        const QString key = name.section(':', 0, 0);
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
          messages[key] = file.readAll().toStdString();
        else
          missed.insert(key);
      }
    }
    if (std::all_of(missed.begin(), missed.end(), [&](const QString& key) { return messages.contains(key); }))
      break;
  }
  std::vector<std::string> texts;
  for (auto& [key, text] : messages) texts.push_back(std::move(text));
  return texts;
}

std::string DovecotServer::Log() const {
  QFile log(dir_.path() + "/dovecot.log");
  return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
}

}  // namespace corvane::test
