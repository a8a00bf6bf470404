/*
 * Reads and writes the setup wizard's answers in QSettings with key names that ignore case. Reads
 * find whichever spelling is stored and convert it to the field's type, keeping the default when
 * the value is absent or unreadable. Each Store function writes one page's keys, removes their
 * other spellings, then syncs the file.
 */
#include "setup/SetupKeys.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStringList>

#include <optional>

namespace corvane::setup {
namespace {

// The provider's storage file, named as it always was.
constexpr char kStorageFile[] = "crvtv32.dat";

// The spelling under which `key` ("Section/Name") is stored: the exact one
// when present, else the first that differs only in case.
std::optional<QString> StoredKey(const QSettings& registry, const QString& key) {
  if (registry.contains(key)) return key;
  // allKeys is scanned in its own order, so when several spellings exist the first one it lists
  // wins.
  for (const QString& stored : registry.allKeys())
    if (stored.compare(key, Qt::CaseInsensitive) == 0) return stored;
  return std::nullopt;
}

std::optional<QString> ReadText(const QSettings& registry, const char* key) {
  const std::optional<QString> stored = StoredKey(registry, QString::fromLatin1(key));
  if (!stored) return std::nullopt;
  const QVariant value = registry.value(*stored);
  // The settings file reads "a,b" back as a list of two.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(',');
  return value.toString();
}

void Read(const QSettings& registry, const char* key, std::string& field) {
  if (const auto text = ReadText(registry, key)) field = text->toStdString();
}

void Read(const QSettings& registry, const char* key, int& field) {
  const auto text = ReadText(registry, key);
  if (!text) return;
  bool ok = false;
  // Surrounding spaces are ignored, so " 45 " gives 45, while text such as "abc" fails toInt and
  // the field keeps its value.
  const int number = text->trimmed().toInt(&ok);
  if (ok) field = number;
}

void Read(const QSettings& registry, const char* key, bool& field) {
  // The current value seeds the int, so a missing or non-numeric entry leaves the bool unchanged,
  // and any nonzero number, such as 2, reads as true.
  int number = field ? 1 : 0;
  Read(registry, key, number);
  field = number != 0;
}

// Writes `key`, dropping its other spellings first.
void Write(QSettings& registry, const char* name, const QVariant& value) {
  const QString key = QString::fromLatin1(name);
  // Removing before setValue means a stored "storage/filename" is dropped and "Storage/Filename"
  // is written, leaving one spelling.
  for (const QString& stored : registry.allKeys())
    if (stored != key && stored.compare(key, Qt::CaseInsensitive) == 0) registry.remove(stored);
  registry.setValue(key, value);
}

void Write(QSettings& registry, const char* name, const std::string& text) {
  Write(registry, name, QVariant(QString::fromStdString(text)));
}

}  // namespace

SetupValues LoadSetupValues(const QSettings& registry) {
  SetupValues v;
  Read(registry, "Storage/DataSourceName", v.DataSourceName);
  // StoreDatabasePage writes this key as "MessageFilename", and the case-insensitive lookup finds
  // either spelling.
  Read(registry, "Storage/MessageFileName", v.MessageFilename);
  Read(registry, "Workgroup/HostName", v.HostName);
  Read(registry, "Workgroup/Password", v.Password);
  Read(registry, "Workgroup/Address", v.Address);
  Read(registry, "Details/UserName", v.UserName);
  Read(registry, "Host/UseModem", v.UseModem);
  Read(registry, "Host/HostAddress", v.HostAddress);
  Read(registry, "Host/DialUpName", v.DialUpName);
  Read(registry, "Host/SMTPOnly", v.SMTPOnly);
  Read(registry, "Attachments/AttachmentOption", v.AttachmentOption);
  Read(registry, "Connection/ConnectOption", v.ConnectOption);
  Read(registry, "Connection/ConnectAtStartup", v.ConnectAtStartup);
  Read(registry, "Connection/ConnectFreq", v.ConnectFreq);
  return v;
}

QString StorageFilePath(const QString& programDirectory) {
  return QDir(programDirectory).filePath(QString::fromLatin1(kStorageFile));
}

void StoreDatabasePage(QSettings& registry, const SetupValues& values,
                       const QString& programDirectory) {
  // The storage file path comes from the program folder, not from `values`.
  Write(registry, "Storage/Filename", QVariant(StorageFilePath(programDirectory)));
  Write(registry, "Storage/DataSourceName", values.DataSourceName);
  Write(registry, "Storage/MessageFilename", values.MessageFilename);
  registry.sync();
}

void StoreWorkgroupPage(QSettings& registry, const SetupValues& values) {
  Write(registry, "Workgroup/HostName", values.HostName);
  Write(registry, "Workgroup/Password", values.Password);
  Write(registry, "Workgroup/Address", values.Address);
  registry.sync();
  // The workgroup's mail password is kept here: the file is the user's own.
  QFile::setPermissions(registry.fileName(), QFile::ReadOwner | QFile::WriteOwner);
}

void StoreModemPage(QSettings& registry, const SetupValues& values) {
  // The bool is stored as 1 or 0, and Read for bool turns it back through the int parser.
  Write(registry, "Host/UseModem", values.UseModem ? 1 : 0);
  registry.sync();
}

void StoreMailServerPage(QSettings& registry, const SetupValues& values) {
  Write(registry, "Host/HostAddress", values.HostAddress);
  Write(registry, "Host/DialUpName", values.DialUpName);
  // Int fields such as SMTPOnly go through the QVariant overload.
  Write(registry, "Host/SMTPOnly", values.SMTPOnly);
  registry.sync();
}

void StoreAttachmentsPage(QSettings& registry, const SetupValues& values) {
  Write(registry, "Attachments/AttachmentOption", values.AttachmentOption);
  // Without it the provider would ignore the choice made here.
  Write(registry, "Attachments/AttachmentOptions", values.AttachmentOption);
  registry.sync();
}

void StoreConnectionPage(QSettings& registry, const SetupValues& values) {
  Write(registry, "Connection/ConnectOption", values.ConnectOption);
  Write(registry, "Connection/ConnectAtStartup", values.ConnectAtStartup ? 1 : 0);
  Write(registry, "Connection/ConnectFreq", values.ConnectFreq);
  registry.sync();
}

}  // namespace corvane::setup
