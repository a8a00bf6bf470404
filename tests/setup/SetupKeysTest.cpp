/*
 * Checks how setup answers travel through the settings file. The `Store*Page` functions each write
 * one page's keys, `LoadSetupValues` reads all of them back with defaults, and
 * `config::ProviderSettings` reads the same file. The fixture gives each test a fresh INI file in
 * its own temporary folder, so a test never sees another's keys. The checks cover defaults on
 * empty or unreadable values, a full round trip, the exact key set each page writes, owner-only
 * file permissions, and case-insensitive lookup of the message file key.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <memory>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "provider/config/ProviderSettings.h"
#include "setup/SetupKeys.h"

namespace corvane::setup {
namespace {

class SetupKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a usable temporary folder the settings path below would be meaningless, so the test
    // stops here rather than writing elsewhere.
    ASSERT_TRUE(dir_.isValid());
    registry_ = std::make_unique<QSettings>(dir_.filePath("Corvane.conf"), QSettings::IniFormat);
  }

  // Every spelling of `key` present, ignoring case.
  QStringList Spellings(const QString& key) const {
    // `allKeys` gives keys as they are spelled in the file, so a case-insensitive compare collects
    // every variant. The tests use this to prove that storing leaves exactly one spelling behind.
    QStringList found;
    for (const QString& stored : registry_->allKeys())
      if (stored.compare(key, Qt::CaseInsensitive) == 0) found << stored;
    return found;
  }

  QTemporaryDir dir_;
  std::unique_ptr<QSettings> registry_;
};

// Every field that has a default differs from it, as asserted in the empty-settings test: data
// source name, modem on instead of off, `SMTPOnly` 1 instead of 0, attachment option 0 instead of
// 1, connect option 2 instead of 0, startup off instead of on, and frequency 45 instead of 30. A
// value that silently fell back to its default would therefore fail the round trip.
SetupValues Distinct() {
  SetupValues v;
  v.DataSourceName = "Harbour";
  v.MessageFilename = "/srv/harbour/workgroup.db";
  v.HostName = "harbour";
  v.Password = "tide42";
  v.Address = "harbour.example";
  v.UseModem = true;
  v.HostAddress = "mail.harbour.example";
  v.DialUpName = "Harbour ISP";
  v.SMTPOnly = 1;
  v.AttachmentOption = 0;
  v.ConnectOption = 2;
  v.ConnectAtStartup = false;
  v.ConnectFreq = 45;
  return v;
}

// The third argument of the database page is an install folder; the page derives
// `Storage/Filename` from it, which becomes `/opt/corvane/crvtv32.dat` in the provider check
// below.
void StoreEveryPage(QSettings& registry, const SetupValues& v) {
  StoreDatabasePage(registry, v, "/opt/corvane");
  StoreWorkgroupPage(registry, v);
  StoreModemPage(registry, v);
  StoreMailServerPage(registry, v);
  StoreAttachmentsPage(registry, v);
  StoreConnectionPage(registry, v);
}

TEST_F(SetupKeysTest, EmptySettingsGiveTheSetupDefaults) {
  // A value that does not parse as a number, or an empty one, gives the default just as a missing
  // key does: 0 and 30 here.
  registry_->setValue("Host/SMTPOnly", "yes");  // not a number: the default stays
  registry_->setValue("Connection/ConnectFreq", "");
  const SetupValues v = LoadSetupValues(*registry_);
  EXPECT_EQ(v.DataSourceName, "INTERNET_MAIL");
  EXPECT_EQ(v.MessageFilename, "");
  EXPECT_FALSE(v.UseModem);
  EXPECT_EQ(v.SMTPOnly, 0);
  EXPECT_EQ(v.AttachmentOption, 1);
  EXPECT_EQ(v.ConnectOption, 0);
  EXPECT_TRUE(v.ConnectAtStartup);
  EXPECT_EQ(v.ConnectFreq, 30);
}

TEST_F(SetupKeysTest, WhatThePagesStoreLoadsBackAndReachesTheProvider) {
  const SetupValues stored = Distinct();
  StoreEveryPage(*registry_, stored);
  // No page writes a `Details` key, so the user name is set by hand to show that the loader reads
  // it too.
  registry_->setValue("Details/UserName", "Brian Kernel, Esq.");

  // A fresh reader of the file, as the next run of setup would be.
  QSettings reread(dir_.filePath("Corvane.conf"), QSettings::IniFormat);
  const SetupValues v = LoadSetupValues(reread);
  EXPECT_EQ(v.DataSourceName, stored.DataSourceName);
  EXPECT_EQ(v.MessageFilename, stored.MessageFilename);
  EXPECT_EQ(v.HostName, stored.HostName);
  EXPECT_EQ(v.Password, stored.Password);
  EXPECT_EQ(v.Address, stored.Address);
  EXPECT_EQ(v.UserName, "Brian Kernel, Esq.");
  EXPECT_EQ(v.UseModem, stored.UseModem);
  EXPECT_EQ(v.HostAddress, stored.HostAddress);
  EXPECT_EQ(v.DialUpName, stored.DialUpName);
  EXPECT_EQ(v.SMTPOnly, stored.SMTPOnly);
  EXPECT_EQ(v.AttachmentOption, stored.AttachmentOption);
  EXPECT_EQ(v.ConnectOption, stored.ConnectOption);
  EXPECT_EQ(v.ConnectAtStartup, stored.ConnectAtStartup);
  EXPECT_EQ(v.ConnectFreq, stored.ConnectFreq);

  db::Database database;
  db::UserList users;
  // The provider turns the stored integer `SMTPOnly` of 1 into true. Its `AttachmentOptions` field
  // has the plural name, and the attachments page writes both the singular and the plural key.
  const config::ProviderSettings provider(reread, database, users);
  EXPECT_EQ(provider.Filename, "/opt/corvane/crvtv32.dat");
  EXPECT_EQ(provider.DataSourceName, "Harbour");
  EXPECT_TRUE(provider.UseModem);
  EXPECT_EQ(provider.HostAddress, "mail.harbour.example");
  EXPECT_EQ(provider.DialUpName, "Harbour ISP");
  EXPECT_TRUE(provider.SMTPOnly);
  EXPECT_EQ(provider.AttachmentOptions, 0);
  EXPECT_EQ(provider.ConnectOption, 2);
  EXPECT_FALSE(provider.ConnectAtStartup);
  EXPECT_EQ(provider.ConnectFreq, 45);
}

// Table-driven: each case runs one page on an empty file and compares the full sorted key list, so
// an extra key or a missing one both fail.
TEST_F(SetupKeysTest, EachPageWritesExactlyItsOwnKeys) {
  using Store = std::function<void(QSettings&, const SetupValues&)>;
  struct Case {
    const char* page;
    Store store;
    QStringList keys;
  };
  const Case cases[] = {
      {"database",
       [](QSettings& r, const SetupValues& v) { StoreDatabasePage(r, v, "/opt/corvane"); },
       {"Storage/DataSourceName", "Storage/Filename", "Storage/MessageFilename"}},
      {"workgroup", StoreWorkgroupPage,
       {"Workgroup/Address", "Workgroup/HostName", "Workgroup/Password"}},
      {"modem", StoreModemPage, {"Host/UseModem"}},
      {"mail_server", StoreMailServerPage,
       {"Host/DialUpName", "Host/HostAddress", "Host/SMTPOnly"}},
      {"attachments", StoreAttachmentsPage,
       {"Attachments/AttachmentOption", "Attachments/AttachmentOptions"}},
      {"connection", StoreConnectionPage,
       {"Connection/ConnectAtStartup", "Connection/ConnectFreq", "Connection/ConnectOption"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    // Clearing first means `allKeys` lists only what this page wrote.
    registry_->clear();
    c.store(*registry_, Distinct());
    QStringList written = registry_->allKeys();
    // `allKeys` order is not something to rely on, so it is sorted; the expected lists are already
    // written in sorted order.
    written.sort();
    EXPECT_EQ(written, c.keys);
  }
}

TEST_F(SetupKeysTest, TheFileHoldingThePasswordIsTheOwnersAlone) {
  StoreDatabasePage(*registry_, Distinct(), "/opt/corvane");
  StoreWorkgroupPage(*registry_, Distinct());
  // Qt reports the User bits as well as the Owner bits for a file the current user owns, so both
  // pairs form the expected set, and group and other bits must be absent.
  const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
  EXPECT_EQ(QFile::permissions(registry_->fileName()), ownerOnly);
  // Later pages rewrite the file; it stays private.
  StoreConnectionPage(*registry_, Distinct());
  EXPECT_EQ(QFile::permissions(registry_->fileName()), ownerOnly);
  // Reading 45 back shows the later rewrite kept its content as well as its permissions.
  EXPECT_EQ(LoadSetupValues(*registry_).ConnectFreq, 45);
}

TEST_F(SetupKeysTest, TheMessageFileIsFoundUnderAnySpellingAndWrittenUnderOne) {
  // An upper-case `N`, a lower-case `n`, and a mangled group and key are all found by the loader.
  // After a store, only the lower-case `n` spelling remains.
  for (const char* spelling :
       {"Storage/MessageFileName", "Storage/MessageFilename", "storage/MESSAGEFILENAME"}) {
    SCOPED_TRACE(spelling);
    registry_->clear();
    registry_->setValue(spelling, "/srv/old.db");
    EXPECT_EQ(LoadSetupValues(*registry_).MessageFilename, "/srv/old.db");

    SetupValues v;
    v.MessageFilename = "/srv/new.db";
    StoreDatabasePage(*registry_, v, "/opt/corvane");
    EXPECT_EQ(Spellings("Storage/MessageFilename"), QStringList{"Storage/MessageFilename"});
    EXPECT_EQ(LoadSetupValues(*registry_).MessageFilename, "/srv/new.db");
  }
}

TEST_F(SetupKeysTest, TheExactSpellingWinsOverAnother) {
  // When two spellings differ only in case, the loader prefers the capital-N one, even though the
  // pages write the lower-case `n` form.
  registry_->setValue("Storage/messagefilename", "/srv/other.db");
  registry_->setValue("Storage/MessageFileName", "/srv/exact.db");
  EXPECT_EQ(LoadSetupValues(*registry_).MessageFilename, "/srv/exact.db");
}

}  // namespace
}  // namespace corvane::setup
