#pragma once

#include <QString>

#include <string>

class QSettings;

namespace corvane::setup {

// The setup program's answers as kept in the application's settings
// (QSettings "Tavrik"/"Corvane"): the keys the provider reads, with the
// setup program's own defaults, and the keys only setup uses. The wizard
// takes its initial values from here, and each page stores its own keys
// when the user moves on from it; the unattended setup stores the same.
struct SetupValues {
  // Database page.
  std::string DataSourceName = "INTERNET_MAIL";
  std::string MessageFilename;  // the workgroup database file
  // Workgroup page.
  std::string HostName;
  std::string Password;
  std::string Address;
  // Read only: the full name a user gave before.
  std::string UserName;
  // Modem page: whether this machine dials out.
  bool UseModem = false;
  // Mail Server page.
  std::string HostAddress;
  std::string DialUpName;
  int SMTPOnly = 0;  // server type: 0 SMTP/POP3, 1 SMTP only
  // Attachments page: 0 MIME, 1 UUEncode.
  int AttachmentOption = 1;
  // Connection page.
  int ConnectOption = 0;
  bool ConnectAtStartup = true;
  int ConnectFreq = 30;
};

// Setting names compare without regard to case, as the names the settings
// have always had were never matched exactly: reading finds a key however it
// is spelt, and writing replaces every other spelling of it, so one value
// remains. A missing value, or a number that does not read as one, gives the
// default.
SetupValues LoadSetupValues(const QSettings& registry);

// The storage file the provider keeps its queues in, in `programDirectory`.
QString StorageFilePath(const QString& programDirectory);

// One call per page, each writing exactly that page's keys.
// Database: "Storage"/"Filename" (the storage file in `programDirectory`),
// "DataSourceName" and "MessageFilename".
void StoreDatabasePage(QSettings& registry, const SetupValues& values,
                       const QString& programDirectory);
// "Workgroup"/"HostName", "Password", "Address"; as the password is kept in
// the clear, the settings file is then made readable by its owner only.
void StoreWorkgroupPage(QSettings& registry, const SetupValues& values);
// "Host"/"UseModem".
void StoreModemPage(QSettings& registry, const SetupValues& values);
// "Host"/"HostAddress", "DialUpName", "SMTPOnly".
void StoreMailServerPage(QSettings& registry, const SetupValues& values);
// "Attachments"/"AttachmentOption", and the provider's "AttachmentOptions"
// with the same choice, which is the key the provider reads.
void StoreAttachmentsPage(QSettings& registry, const SetupValues& values);
// "Connection"/"ConnectOption", "ConnectAtStartup", "ConnectFreq".
void StoreConnectionPage(QSettings& registry, const SetupValues& values);

}  // namespace corvane::setup
