/*
 * Tests ProviderSettings, which takes its defaults from the application's settings and lets a
 * provider's profile section override them. It also opens the workgroup database named by the data
 * source, resolves the selected user, and writes its fields back into a profile property array.
 * The fixture builds a temporary INI registry, a profile with one provider section, a SQLite
 * workgroup database holding two users, and a scripted presenter that records the message boxes
 * shown. Values flattens the fifteen fields into one comparable row, so each check compares all of
 * them at once.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "db/Database.h"
#include "db/Workgroup.h"
#include "platform/mapi/Profile.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/ProviderSettings.h"
#include "tests/support/TestDatabase.h"

namespace corvane::config {
namespace {

using mapi::PropValue;
using mapi::Ref;

// The settings' values as one comparable row.
struct Values {
  std::int32_t connectOption, connectFreq;
  std::string filename, hostAddress, dialUpName;
  std::int32_t attachmentOptions;
  bool connectAtStartup;
  std::int32_t hangUpMinutes;
  bool promptBeforeDisconnect, autoDisconnect, silentConnection, smtpOnly;
  std::int32_t userID;
  bool useModem;
  std::string dataSourceName;
  // The defaulted comparison checks every field in declaration order.
  bool operator==(const Values&) const = default;
};

// The order here must follow the member order of Values, because the row is built by aggregate
// initialization.
Values Of(const ProviderSettings& s) {
  return {s.ConnectOption,    s.ConnectFreq,      s.Filename,
          s.HostAddress,      s.DialUpName,       s.AttachmentOptions,
          s.ConnectAtStartup, s.HangUpMinutes,    s.PromptBeforeDisconnect,
          s.AutoDisconnect,   s.SilentConnection, s.SMTPOnly,
          s.UserID,           s.UseModem,         s.DataSourceName};
}

// Lets gtest print a row readably when two rows differ.
void PrintTo(const Values& v, std::ostream* os) {
  *os << v.connectOption << ' ' << v.connectFreq << " '" << v.filename << "' '" << v.hostAddress
      << "' '" << v.dialUpName << "' " << v.attachmentOptions << ' ' << v.connectAtStartup << ' '
      << v.hangUpMinutes << ' ' << v.promptBeforeDisconnect << ' ' << v.autoDisconnect << ' '
      << v.silentConnection << ' ' << v.smtpOnly << ' ' << v.userID << ' ' << v.useModem << " '"
      << v.dataSourceName << "'";
}

// The fields when there is neither a registry value nor a profile: connect frequency 30,
// attachment option 1 and hang-up after 2 minutes. Connect at startup, prompt before disconnect
// and modem use are on.
const Values kDefaults = {0, 30, "", "", "", 1, true, 2, true, false, false, false, 0, true, ""};

PropValue Long(mapi::ULONG tag, mapi::LONG value) {
  PropValue v{};
  v.tag = tag;
  v.value.l = value;
  return v;
}

// The property points into text without copying it, so text must outlive it; each caller keeps its
// string alive until SetProps has run.
PropValue Text(mapi::ULONG tag, const std::string& text) {
  PropValue v{};
  v.tag = tag;
  v.value.str = const_cast<char*>(text.c_str());
  return v;
}

// A registry file and a profile with the provider's section in a temporary
// folder, and a workgroup database with users 7 (Ann) and 8 (Bob, inactive).
class ProviderSettingsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    registry_ = std::make_unique<QSettings>(dir_.filePath("Corvane.conf"), QSettings::IniFormat);
    profile_ = std::make_shared<mapi::Profile>(dir_.filePath("p.profile").toStdString());
    // AddProvider gives the identifier under which Support opens this provider's profile section.
    provider_ = profile_->AddProvider("crvxport", "Corvane");
    support_ = Ref<mapi::Support>::Adopt(new mapi::Support(profile_, provider_));
    database_ = std::make_unique<test::TestDatabase>(test::Backend::SQLite);
    auto db = database_->Connect();
    // Seeds the workgroup and two users; user 8 is inactive, so it can never be the selected user.
    db->ExecuteSQL(R"(INSERT INTO "Workgroups" ("Name", "Address") VALUES ('Office', 'x.org'))");
    db->ExecuteSQL(R"(INSERT INTO "Users" ("ID", "Name", "Mailbox", "Active"))"
                   R"( VALUES (7, 'Ann', 'ann', 1), (8, 'Bob', 'bob', 0))");
  }
  void TearDown() override {
    connection_.Close();
    database_.reset();
  }

  // Each call builds a new object, which reads the registry defaults at that moment, and hands it
  // the fixture's connection and user list.
  std::unique_ptr<ProviderSettings> Settings() {
    return std::make_unique<ProviderSettings>(*registry_, connection_, users_);
  }
  void SetProfile(std::vector<PropValue> props) {
    Ref<mapi::IProfSect> section;
    // The section is opened for writing, and SaveChanges commits the new properties to the
    // profile.
    ASSERT_EQ(support_->OpenProfileSection(nullptr, mapi::MAPI_MODIFY, section.Put()), mapi::S_OK);
    ASSERT_EQ(section->SetProps(static_cast<mapi::ULONG>(props.size()), props.data()), mapi::S_OK);
    ASSERT_EQ(section->SaveChanges(0), mapi::S_OK);
  }
  // The fifteen properties as the profile gives them.
  PropValue* ReadProfile() {
    Ref<mapi::IProfSect> section;
    EXPECT_EQ(support_->OpenProfileSection(nullptr, mapi::MAPI_MODIFY, section.Put()), mapi::S_OK);
    mapi::ULONG count = 0;
    PropValue* props = nullptr;
    // The count must equal the number of tags in kProfileTags, one slot per tag.
    EXPECT_FALSE(mapi::Failed(section->GetProps(&kProfileProperties, 0, &count, &props)));
    EXPECT_EQ(count, kProfileTags.size());
    return props;
  }

  QTemporaryDir dir_;
  std::unique_ptr<QSettings> registry_;
  std::shared_ptr<mapi::Profile> profile_;
  mapi::MapiUid provider_{};
  Ref<mapi::Support> support_;
  std::unique_ptr<test::TestDatabase> database_;
  db::Database connection_;
  db::UserList users_;
  // Takes the message boxes the settings show instead of displaying them, and keeps their texts
  // for the checks.
  ui::ScopedScriptedPresenter shown_;
};

TEST_F(ProviderSettingsTest, AFreshProfileWithoutRegistryValuesGivesTheDefaults) {
  auto settings = Settings();
  EXPECT_EQ(Of(*settings), kDefaults);
  // Without a data source the load fails, and the fields stay the defaults.
  EXPECT_FALSE(settings->LoadFromProfile(support_.Get(), true));
  EXPECT_EQ(Of(*settings), kDefaults);
  EXPECT_EQ(settings->SelectedUser, nullptr);
  EXPECT_FALSE(settings->IsLoaded());
  // The missing data source is the only message shown.
  EXPECT_EQ(shown_->Texts(),
            std::vector<std::string>{"You must specify the data source of the message store in "
                                     "the Host page of the property sheet for the service to "
                                     "work!"});
}

TEST_F(ProviderSettingsTest, RegistryValuesAreTheDefaultsAndAPartialProfileOverridesOnlyItsFields) {
  // HangUpMinutes and SilentConnection are written here, yet the expected row keeps their defaults
  // of 2 and false instead of 9 and 1.
  const std::pair<const char*, QVariant> registry[] = {
      {"Connection/ConnectOption", 1},      {"Connection/ConnectFreq", 45},
      {"Connection/ConnectAtStartup", 0},   {"Host/HostAddress", "mail.x.org"},
      {"Host/DialUpName", "ISP"},           {"Storage/Filename", "/var/q,1.dat"},
      {"Attachments/AttachmentOptions", 0}, {"Connection/PromptBeforeDisconnect", 0},
      {"Connection/AutoDisconnect", 1},     {"Host/SMTPOnly", 1},
      {"Details/UserID", 8},                {"Host/UseModem", 0},
      {"Storage/DataSourceName", QString::fromStdString(database_->DataSource())},
      // Neither has a registry value.
      {"Connection/HangUpMinutes", 9},      {"Connection/SilentConnection", 1},
  };
  for (const auto& [key, value] : registry) registry_->setValue(key, value);
  // sync writes the values out before the new ProviderSettings objects read them.
  registry_->sync();
  Values expected = {1, 45, "/var/q,1.dat", "mail.x.org", "ISP", 0, false, 2, false, true, false,
                     true, 8, false, database_->DataSource()};
  EXPECT_EQ(Of(*Settings()), expected);

  // A value that is not a number keeps the default.
  registry_->setValue("Connection/ConnectFreq", "often");
  // A fresh object reads the registry again, and the non-numeric value leaves the default of 30.
  EXPECT_EQ(Settings()->ConnectFreq, 30);
  registry_->setValue("Connection/ConnectFreq", 45);

  const std::string host = "smtp.y.org";
  // A partial profile: only the fields it holds change in the expected row below, and every other
  // field keeps its registry value.
  SetProfile({Long(0x66020003, 5), Text(0x6605001E, host), Long(0x660E0003, 7),
              Long(0x660C0003, 1)});
  auto settings = Settings();
  // A non-forced load still reads the profile because nothing was loaded yet, and the data source
  // comes from the registry.
  ASSERT_TRUE(settings->LoadFromProfile(support_.Get(), false));
  expected.connectFreq = 5;
  expected.hostAddress = host;
  expected.userID = 7;
  expected.silentConnection = true;
  EXPECT_EQ(Of(*settings), expected);
  ASSERT_NE(settings->SelectedUser, nullptr);
  // User 7 is active, so it resolves to Ann.
  EXPECT_EQ(settings->SelectedUser->Name, "Ann");
  EXPECT_TRUE(settings->IsLoaded());
  EXPECT_TRUE(shown_->Texts().empty());

  // Once loaded, only a forced load reads the profile again.
  SetProfile({Long(0x66020003, 6)});
  ASSERT_TRUE(settings->LoadFromProfile(support_.Get(), false));
  EXPECT_EQ(settings->ConnectFreq, 5);
  ASSERT_TRUE(settings->LoadFromProfile(support_.Get(), true));
  EXPECT_EQ(settings->ConnectFreq, 6);
}

TEST_F(ProviderSettingsTest, AUserIDThatNamesNoActiveUserSelectsNoneAndIsStoredAsZero) {
  // An ID of 0, an inactive user and an unknown ID all leave no user selected.
  for (const std::int32_t id : {0, 8 /* inactive */, 999}) {
    SCOPED_TRACE(id);
    SetProfile({Text(0x6610001E, database_->DataSource()), Long(0x660E0003, id)});
    auto settings = Settings();
    ASSERT_TRUE(settings->LoadFromProfile(support_.Get(), true));
    // The loaded field keeps the profile's ID; only the stored property becomes zero.
    EXPECT_EQ(settings->UserID, id);
    EXPECT_EQ(settings->SelectedUser, nullptr);
    PropValue* props = ReadProfile();
    // StoreProfileProperties writes into the array read from the profile. With no user selected,
    // the user ID slot gets 0, whatever UserID holds.
    ASSERT_EQ(settings->StoreProfileProperties(support_.Get(), props), mapi::S_OK);
    EXPECT_EQ(props[12].tag, 0x660E0003u);
    EXPECT_EQ(props[12].value.l, 0);
    mapi::FreeBuffer(props);
  }
}

TEST_F(ProviderSettingsTest, StoreProfilePropertiesRoundTripsAllFifteenSlots) {
  const std::string oldHost = "a.b", oldDialUp = "A long dial-up entry";
  // The old host is shorter than the new one and the old dial-up name longer, so both ways of
  // storing a string are exercised.
  SetProfile({Text(0x6605001E, oldHost), Text(0x6606001E, oldDialUp), Long(0x66070003, 0)});
  auto settings = Settings();
  settings->ConnectOption = 2;
  settings->ConnectFreq = 1440;
  settings->Filename = "/home/ann/queues.dat";
  settings->HostAddress = "a much longer host name.example";
  settings->DialUpName = "Short";
  settings->AttachmentOptions = 1;
  settings->ConnectAtStartup = false;
  settings->HangUpMinutes = 0;
  settings->PromptBeforeDisconnect = false;
  settings->AutoDisconnect = true;
  settings->SilentConnection = true;
  settings->SMTPOnly = true;
  settings->UserID = 7;
  settings->UseModem = false;
  settings->DataSourceName = database_->DataSource();
  // Opening the database and resolving the user sets SelectedUser, so the stored user ID is 7 and
  // not 0.
  ASSERT_TRUE(settings->OpenWorkgroupDatabase());
  settings->ResolveUser();
  ASSERT_NE(settings->SelectedUser, nullptr);

  PropValue* props = ReadProfile();
  // Buffer pointers taken before the store, to tell a string written in place from one given a new
  // buffer.
  char* const hostBuffer = props[3].value.str;
  char* const dialUpBuffer = props[4].value.str;
  ASSERT_EQ(settings->StoreProfileProperties(support_.Get(), props), mapi::S_OK);
  EXPECT_NE(props[3].value.str, hostBuffer);    // longer: a new chained buffer
  EXPECT_EQ(props[4].value.str, dialUpBuffer);  // shorter: written in place
  // Every slot still carries its own tag after the store.
  for (std::size_t slot = 0; slot < kProfileTags.size(); ++slot)
    EXPECT_EQ(props[slot].tag, kProfileTags[slot]) << slot;

  Ref<mapi::IProfSect> section;
  ASSERT_EQ(support_->OpenProfileSection(nullptr, mapi::MAPI_MODIFY, section.Put()), mapi::S_OK);
  // Saving the stored array through SetProps and SaveChanges puts the new values into the profile
  // file.
  ASSERT_EQ(section->SetProps(kProfileTags.size(), props), mapi::S_OK);
  ASSERT_EQ(section->SaveChanges(0), mapi::S_OK);
  section.Reset();
  mapi::FreeBuffer(props);  // frees the chained buffers too

  // A provider starting later reads the file back.
  std::string error;
  // Reading the profile back from its path makes the round trip go through what was written to
  // disk.
  auto reread = mapi::Profile::Load(profile_->Path(), &error);
  ASSERT_NE(reread, nullptr) << error;
  Ref<mapi::Support> support = Ref<mapi::Support>::Adopt(new mapi::Support(reread, provider_));
  // With the shared connection closed, the new load has to open the database itself.
  connection_.Close();
  auto loaded = Settings();
  ASSERT_TRUE(loaded->LoadFromProfile(support.Get(), true));
  // All fifteen fields survive the round trip.
  EXPECT_EQ(Of(*loaded), Of(*settings));
  EXPECT_EQ(loaded->SelectedUser->Name, "Ann");
}

TEST_F(ProviderSettingsTest, ADataSourceThatCannotBeOpenedFailsTheLoadWithItsName) {
  // An unopenable data source fails even a non-forced load, and the message names the source.
  SetProfile({Text(0x6610001E, "NoSuchSource")});
  auto settings = Settings();
  EXPECT_FALSE(settings->LoadFromProfile(support_.Get(), false));
  EXPECT_FALSE(settings->IsLoaded());
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>{"Failed to open data source 'NoSuchSource'!"});
}

// The SQLite driver would create an empty file in its place.
TEST_F(ProviderSettingsTest, AMissingSQLiteFileIsNamedAndNotCreated) {
  const std::string file = dir_.filePath("missing.db").toStdString();
  auto settings = Settings();
  settings->DataSourceName = db::SQLiteDataSource(file);
  EXPECT_FALSE(settings->OpenWorkgroupDatabase());
  EXPECT_EQ(shown_->Texts(), std::vector<std::string>{"The file " + file + " does not exist."});
  // The failed open must not leave a new file behind.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

TEST(ProviderSettingsRegistry, TheDefaultsComeFromTheApplicationsSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Redirects the user-scope native settings to the temporary folder, so the two-argument
  // constructor reads the values written below.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
  {
    QSettings settings("Tavrik", "Corvane");
    settings.setValue("Connection/ConnectFreq", 15);
    settings.setValue("Host/HostAddress", "mail.x.org");
  }
  db::Database database;
  db::UserList users;
  ProviderSettings settings(database, users);
  EXPECT_EQ(settings.ConnectFreq, 15);
  EXPECT_EQ(settings.HostAddress, "mail.x.org");
  // Keys that were not written keep the built-in defaults.
  EXPECT_EQ(settings.ConnectOption, 0);
}

}  // namespace
}  // namespace corvane::config
