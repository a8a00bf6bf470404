/*
 * Runs `Installation::Run` against a staged tree and a fake machine built inside one temporary
 * folder, with the ODBC environment variables pointed there too. Each test checks what lands
 * where: copied binaries and database, the class registry, the ODBC data source and driver lists,
 * the service declaration and the menu entry. It also checks the message boxes captured by a
 * scripted presenter and the `ReasonCode` returned on failure. The failure cases show that every
 * copy happens before anything is registered. Separate tests check the staged registration file
 * against the provider's class table, and `ProfileFile`'s in-place editing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QTemporaryDir>

#include "platform/ui/MessageBox.h"
#include "provider/xp/ClassFactory.h"
#include "provider/xp/ClassRegistry.h"
#include "setup/install/DataSourceSetup.h"
#include "setup/install/Installation.h"
#include "setup/install/ProfileFile.h"

namespace corvane::setup {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes so comparisons are exact. A missing file yields an empty
// string.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parent folders are created first. The unnamed stream flushes and closes at the end of the
// statement, so the file is complete once this returns.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A staged tree as the build installs it, with stand-ins for the programs
// and libraries, and a machine's folders, all in one temporary folder.
class InstallationTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    root_ = folder_.path().toStdString();
    Write(Source("lib/corvane/crvxport.so"), "provider library");
    Write(Source("bin/corvane"), "host");
    Write(Source("bin/crvadmin"), "administrator");
    fs::create_directories(Source("share/corvane"));
    // The registration file, driver description and template database are real files copied into
    // the stage; the provider library and programs are small text files whose content the tests
    // compare after installation.
    fs::copy_file(CRVTV32_REG, Source("share/corvane/CRVTV32.REG"));
    fs::copy_file(ODBC_INF, Source("share/corvane/odbc.inf"));
    fs::copy_file(WORKGROUP_DB, Source("share/corvane/workgroup.db"));
    // unixODBC reads the user data source list from `ODBCINI` and the system driver list from
    // `ODBCSYSINI`, so both land inside the temporary folder. The system folder is created so the
    // driver list can be written; a later test points it at a folder that does not exist.
    setenv("ODBCINI", (root_ / "home/odbc.ini").c_str(), 1);
    setenv("ODBCSYSINI", (root_ / "odbcsys").c_str(), 1);
    fs::create_directories(root_ / "odbcsys");

    layout_.sourceDir = (root_ / "stage").string();
    layout_.prefix = (root_ / "home/.local").string();
    layout_.classRegistry = (root_ / "home/config/Tavrik/Classes").string();
    layout_.serviceDeclaration = (root_ / "home/config/Tavrik/mapisvc.inf").string();
    layout_.applicationsDir = (root_ / "home/share/applications").string();

    answers_.dataSourceName = "Harbour";
    // The `shared` folder is not created here; the first test makes it, and another test puts a
    // file in its place.
    answers_.messageFileName = (root_ / "shared/workgroup.db").string();
    answers_.odbcInfPath = layout_.OdbcInfPath();
    answers_.loginName = "harbour";
    answers_.loginPassword = "secret";
    answers_.address = "harbour.example";
    answers_.userName = "Ada Byron";
    answers_.mailbox = "ada";
  }

  fs::path Source(const std::string& name) const { return root_ / "stage" / name; }
  fs::path Installed(const std::string& name) const { return fs::path(layout_.prefix) / name; }

  QTemporaryDir folder_;
  fs::path root_;
  InstallLayout layout_;
  InstallAnswers answers_;
  // Captures every message box text in order instead of showing it, for the `Texts()` checks.
  ui::ScopedScriptedPresenter messages_;
};

// Without the helper library in the tree the workgroup step is passed
// over; everything else of a first machine is done.
TEST_F(InstallationTest, AFirstMachineGetsEverything) {
  fs::create_directories(root_ / "shared");
  // `std::nullopt` is success; failures return a `ReasonCode`.
  EXPECT_EQ(Installation(layout_).Run(answers_), std::nullopt);
  EXPECT_EQ(messages_->Texts(),
            std::vector<std::string>{"The Corvane has been successfully installed. Start up Microsoft "
                                     "Exchange and add the service by selecting Services from the "
                                     "Tools menu."});
  EXPECT_EQ(Read(Installed("lib/corvane/crvxport.so")), "provider library");
  EXPECT_EQ(Read(Installed("bin/corvane")), "host");
  EXPECT_EQ(Read(Installed("bin/crvadmin")), "administrator");
  // The database is a byte-for-byte copy of the staged template.
  EXPECT_EQ(Read(answers_.messageFileName), Read(Source("share/corvane/workgroup.db")));

  xp::ClassRegistry registry(layout_.classRegistry);
  std::string error;
  ASSERT_TRUE(registry.Load(&error)) << error;
  // The staged registration file names the library by its bare file name, but each installed entry
  // carries the installed absolute path.
  ASSERT_EQ(registry.Entries().size(), 2u);
  for (const auto& entry : registry.Entries())
    EXPECT_EQ(entry.library, Installed("lib/corvane/crvxport.so").string());

  ProfileFile odbc(root_ / "home/odbc.ini");
  ASSERT_TRUE(odbc.Load());
  EXPECT_EQ(odbc.Get("Harbour", "Driver"), "SQLite3");
  EXPECT_EQ(odbc.Get("Harbour", "Database"), answers_.messageFileName);
  ProfileFile drivers(root_ / "odbcsys/odbcinst.ini");
  ASSERT_TRUE(drivers.Load());
  // The system driver list gains an `SQLite3` section with a `Driver` entry.
  EXPECT_TRUE(drivers.Get("SQLite3", "Driver").has_value());

  EXPECT_EQ(Read(layout_.serviceDeclaration),
            "[Services]\nSMTPSERV=Workgroup Corvane\n\n"
            "[Default Services]\nSMTPSERV=Workgroup Corvane\n\n"
            "[SMTPSERV]\nPR_DISPLAY_NAME=Workgroup Corvane Service\nPR_SERVICE_DLL_NAME=crvxport.dll\n"
            "PR_SERVICE_ENTRY_NAME=ServiceEntry\nProviders=SMTP_XP\n"
            "PR_SERVICE_SUPPORT_FILES=crvxport.dll\nPR_RESOURCE_FLAGS=SERVICE_SINGLE_COPY\n\n"
            "[SMTP_XP]\nPR_PROVIDER_DISPLAY=Workgroup Corvane Provider\nPR_PROVIDER_DLL_NAME=crvxport.dll\n"
            "PR_RESOURCE_TYPE=MAPI_TRANSPORT_PROVIDER\nPR_RESOURCE_FLAGS=STATUS_PRIMARY_IDENTITY\n");
  const std::string entry = Read(fs::path(layout_.applicationsDir) / "CRVAdmin.desktop");
  // The `Exec` line quotes the installed administrator path.
  EXPECT_NE(entry.find("Exec=\"" + Installed("bin/crvadmin").string() + "\"\n"), std::string::npos) << entry;
}

// A machine joining a database it can reach already: no database, no
// administrator, no data source, no menu entry; the rest as before. The
// declaration keeps what else its file holds and gets the same values.
TEST_F(InstallationTest, AJoiningMachineGetsNeitherDatabaseNorAdministrator) {
  // Both flags true: the database and the data source are already there, so neither is copied nor
  // created.
  answers_.databaseExists = answers_.dataSourceExists = true;
  Write(layout_.serviceDeclaration, "; kept\n[Services]\nOTHER=Another service\n");
  EXPECT_EQ(Installation(layout_).Run(answers_), std::nullopt);
  EXPECT_TRUE(fs::exists(Installed("lib/corvane/crvxport.so")));
  EXPECT_FALSE(fs::exists(Installed("bin/crvadmin")));
  EXPECT_FALSE(fs::exists(answers_.messageFileName));
  EXPECT_FALSE(fs::exists(root_ / "home/odbc.ini"));
  EXPECT_FALSE(fs::exists(layout_.applicationsDir));
  const std::string declaration = Read(layout_.serviceDeclaration);
  // `rfind(..., 0) == 0` means "starts with": the comment and the other service stay, and the new
  // service line is appended to the existing `[Services]` section.
  EXPECT_EQ(declaration.rfind("; kept\n[Services]\nOTHER=Another service\nSMTPSERV=Workgroup Corvane\n\n", 0), 0u)
      << declaration;

  // A second run changes nothing, so no section or line is duplicated.
  EXPECT_EQ(Installation(layout_).Run(answers_), std::nullopt);
  EXPECT_EQ(Read(layout_.serviceDeclaration), declaration);
}

struct MissingFile {
  const char* name;
  const char* file;
  ReasonCode reason;
  const char* text;
};

// Gives gtest the case name instead of a byte dump when it prints a failing parameter.
void PrintTo(const MissingFile& missing, std::ostream* os) { *os << missing.name; }

class MissingSourceTest : public InstallationTest, public testing::WithParamInterface<MissingFile> {};

// The copy fails with the reason of that file and no message of its own,
// and nothing after it is done.
TEST_P(MissingSourceTest, FailsWithItsReasonAndNothingMore) {
  fs::remove(Source(GetParam().file));
  EXPECT_EQ(Installation(layout_).Run(answers_), GetParam().reason);
  EXPECT_EQ(messages_->Texts(),
            std::vector<std::string>{
                std::string("The SMTP Mail gateway Installation failed. It failed for the following reason:\n") +
                GetParam().text});
  // All three outputs are absent even when the last copy fails, so every copy precedes writing the
  // class registry, the service declaration and the data source.
  EXPECT_FALSE(fs::exists(layout_.classRegistry));
  EXPECT_FALSE(fs::exists(layout_.serviceDeclaration));
  EXPECT_FALSE(fs::exists(root_ / "home/odbc.ini"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, MissingSourceTest,
    testing::Values(
        MissingFile{"ProviderLibrary", "lib/corvane/crvxport.so", ReasonCode::CopyProviderLibrary,
                    "Failed to copy the file CRVTV32.DLL. This may because an existing DLL of the same name "
                    "is already in use, or because you do not have access to copy the file, or you have "
                    "insufficient disk space."},
        MissingFile{"Host", "bin/corvane", ReasonCode::CopyProviderLibrary,
                    "Failed to copy the file CRVTV32.DLL. This may because an existing DLL of the same name "
                    "is already in use, or because you do not have access to copy the file, or you have "
                    "insufficient disk space."},
        MissingFile{"RegistrationFile", "share/corvane/CRVTV32.REG", ReasonCode::CopyRegistrationFile,
                    "Failed to copy the registration file CRVTV32.REG."},
        MissingFile{"Database", "share/corvane/workgroup.db", ReasonCode::CopyDatabase, "Undocumented error"},
        MissingFile{"Administrator", "bin/crvadmin", ReasonCode::CopyAdministrator, "Undocumented error"}),
    [](const auto& info) { return std::string(info.param.name); });

// A destination that cannot be made says "Failed to write" before the
// failure; an existing database file is never replaced.
TEST_F(InstallationTest, ADestinationThatCannotBeWrittenIsToldFirst) {
  // A plain file where the database folder should be makes the folder impossible to create. Two
  // messages follow: the write notice, then the failure.
  Write(root_ / "shared", "a file where the folder should be");
  EXPECT_EQ(Installation(layout_).Run(answers_), ReasonCode::CopyDatabase);
  ASSERT_EQ(messages_->Texts().size(), 2u);
  EXPECT_EQ(messages_->Texts()[0], "Failed to write");

  messages_->Clear();
  fs::remove(root_ / "shared");
  // An existing file at the database path also fails with `CopyDatabase`, and its content is left
  // as it was.
  Write(answers_.messageFileName, "someone's database");
  EXPECT_EQ(Installation(layout_).Run(answers_), ReasonCode::CopyDatabase);
  EXPECT_EQ(Read(answers_.messageFileName), "someone's database");
}

TEST_F(InstallationTest, ADriverListThatCannotBeWrittenLeavesTheDriverNamedByItsFile) {
  // As for an ordinary user whose system driver list is not writable.
  setenv("ODBCSYSINI", (root_ / "missing").c_str(), 1);
  // The semicolon in the database path checks that it is stored as one value.
  ASSERT_TRUE(CreateDataSource(answers_.odbcInfPath, "Harbour", "/srv/a;b.db"));
  ProfileFile odbc(root_ / "home/odbc.ini");
  ASSERT_TRUE(odbc.Load());
  ProfileFile inf(answers_.odbcInfPath);
  ASSERT_TRUE(inf.Load());
  // With no writable driver list, the data source names the driver by the `Driver` value from the
  // driver description's `SQLite3` section, not by the name `SQLite3` as in the first test.
  EXPECT_EQ(odbc.Get("Harbour", "Driver"), inf.Get("SQLite3", "Driver"));
  EXPECT_EQ(odbc.Get("Harbour", "Database"), "/srv/a;b.db");
}

TEST_F(InstallationTest, ADriverDescriptionWithoutTheDriverFails) {
  // The description has no `SQLite3` section to take a driver from, so creating the data source
  // fails.
  Write(answers_.odbcInfPath, "[ODBC Drivers]\n");
  EXPECT_EQ(Installation(layout_).Run(answers_), ReasonCode::CreateDataSource);
}

// The registration file names exactly the classes the library registers.
TEST(RegistrationFileTest, NamesTheProviderClasses) {
  xp::ClassRegistry file(CRVTV32_REG);
  std::string error;
  ASSERT_TRUE(file.Load(&error)) << error;
  // Entries must match `ProviderClasses()` one for one and in the same order, with the class IDs
  // compared as text via `FormatGuid`.
  ASSERT_EQ(file.Entries().size(), std::size(xp::ProviderClasses()));
  for (std::size_t i = 0; i < file.Entries().size(); ++i) {
    EXPECT_EQ(file.Entries()[i].clsid, xp::FormatGuid(xp::ProviderClasses()[i].clsid));
    EXPECT_EQ(file.Entries()[i].progId, xp::ProviderClasses()[i].progId);
    EXPECT_EQ(file.Entries()[i].library, "crvxport.so");
  }
}

// Section and key lookups ignore case. Setting an existing key rewrites its line with the key
// spelling passed to `Set`, so `One=1` becomes `ONE=uno`, while section headers keep their
// spelling. A new key goes after the section's last line, comments included, and before the blank
// line. A new section is appended after a blank line. Comment lines are kept.
TEST(ProfileFileTest, ChangesKeysInPlaceWithoutRegardToCase) {
  QTemporaryDir folder;
  const std::string path = folder.filePath("file.ini").toStdString();
  Write(path, "; note\n[Alpha]\nOne=1\n# two\nTwo=2\n\n[beta]\nThree=3\n");
  ProfileFile file(path);
  ASSERT_TRUE(file.Load());
  file.Set("alpha", "ONE", "uno");
  file.Set("Alpha", "Four", "4");
  file.Set("BETA", "Three", "3");
  file.Set("Gamma", "Five", "5");
  EXPECT_EQ(file.Get("ALPHA", "four"), "4");
  std::string error;
  ASSERT_TRUE(file.Save(error)) << error;
  EXPECT_EQ(Read(path), "; note\n[Alpha]\nONE=uno\n# two\nTwo=2\nFour=4\n\n[beta]\nThree=3\n\n[Gamma]\nFive=5\n");
}

}  // namespace
}  // namespace corvane::setup
