/*
 * Performs the installation described by InstallAnswers against an InstallLayout of folders.
 * Defaults derives those folders from the running executable, the stored prefix and the
 * environment. Run calls Install, which copies the files, registers the provider classes, adds the
 * data source, creates the workgroup and user through the helper library, declares the mail
 * service and, for a new database, adds the administrator menu entry. Install stops at the first
 * step that fails and returns its ReasonCode for Run to show.
 */
#include "setup/install/Installation.h"

#include <QSettings>

#include <cstdlib>
#include <filesystem>

#include "odbchelper/HelperLibrary.h"
#include "platform/log/Log.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/xp/ClassRegistry.h"
#include "setup/install/DataSourceSetup.h"
#include "setup/install/FileCopy.h"
#include "setup/install/MenuEntry.h"
#include "setup/install/ProfileFile.h"
#include "tools/host/ServiceDeclaration.h"

namespace corvane::setup {
namespace {

namespace fs = std::filesystem;
using namespace strings;

std::string Join(const std::string& folder, const std::string& name) {
  return (fs::path(folder) / name).string();
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An unset or empty HOME gives the current folder.
  return home && *home ? home : ".";
}

// One installed file: where it is in the staged tree, where it goes.
struct FileCopy {
  std::string source;
  std::string destination;
  // The step reported when this copy fails.
  ReasonCode reason;
  // False only for the workgroup database, which must not overwrite an existing file.
  bool replace = true;
};

// The mail service's declaration, in the order it is written.
struct Declaration {
  const char* section;
  const char* key;
  const char* value;
};
constexpr Declaration kDeclarations[] = {
    {"Services", "SMTPSERV", "Workgroup Corvane"},
    {"Default Services", "SMTPSERV", "Workgroup Corvane"},
    {"SMTPSERV", "PR_DISPLAY_NAME", "Workgroup Corvane Service"},
    {"SMTPSERV", "PR_SERVICE_DLL_NAME", "crvxport.dll"},
    {"SMTPSERV", "PR_SERVICE_ENTRY_NAME", "ServiceEntry"},
    {"SMTPSERV", "Providers", "SMTP_XP"},
    {"SMTPSERV", "PR_SERVICE_SUPPORT_FILES", "crvxport.dll"},
    {"SMTPSERV", "PR_RESOURCE_FLAGS", "SERVICE_SINGLE_COPY"},
    {"SMTP_XP", "PR_PROVIDER_DISPLAY", "Workgroup Corvane Provider"},
    {"SMTP_XP", "PR_PROVIDER_DLL_NAME", "crvxport.dll"},
    {"SMTP_XP", "PR_RESOURCE_TYPE", "MAPI_TRANSPORT_PROVIDER"},
    {"SMTP_XP", "PR_RESOURCE_FLAGS", "STATUS_PRIMARY_IDENTITY"},
};

}  // namespace

InstallLayout InstallLayout::Defaults() {
  InstallLayout layout;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // The source tree is two levels above the executable, so /a/b/bin/setup gives /a/b; if the link
  // cannot be read, sourceDir keeps its default.
  if (!error) layout.sourceDir = self.parent_path().parent_path().string();
  const QSettings settings(QString::fromUtf8(Text(IDS_REGISTRY_MAKER)), QStringLiteral("Corvane"));
  layout.prefix = settings.value(QStringLiteral("Setup/Prefix")).toString().toStdString();
  // With no Setup/Prefix stored, files go under ~/.local.
  if (layout.prefix.empty()) layout.prefix = Join(HomeFolder(), ".local");
  layout.classRegistry = xp::ClassRegistry::DefaultPath();
  layout.serviceDeclaration = host::ServiceDeclarationPath();
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is ignored in favour of ~/.local/share.
  layout.applicationsDir =
      Join(data && *data == '/' ? std::string(data) : Join(HomeFolder(), ".local/share"), "applications");
  return layout;
}

std::string InstallLayout::SystemDir() const { return Join(prefix, "lib/corvane"); }
std::string InstallLayout::ProgramDir() const { return Join(prefix, "bin"); }
std::string InstallLayout::DataDir() const { return Join(prefix, "share/corvane"); }
std::string InstallLayout::OdbcInfPath() const { return Join(sourceDir, "share/corvane/odbc.inf"); }

std::string InstallLayout::HelperLibraryPath() const {
  const std::string staged = Join(sourceDir, "lib/corvane/crvodbc.so");
  // The helper staged beside the installer is preferred over the library's default location.
  return fs::exists(staged) ? staged : odbchelper::HelperLibrary::DefaultPath();
}

std::string ReasonText(ReasonCode reason) {
  switch (reason) {
    case ReasonCode::CopyRegistrationFile: return std::string(Text(IDS_SETUP_REASON_REGISTRATION_FILE));
    case ReasonCode::CopyProviderLibrary: return std::string(Text(IDS_SETUP_REASON_PROVIDER_LIBRARY));
    case ReasonCode::RegisterComponent: return std::string(Text(IDS_SETUP_REASON_REGISTER));
    // These four reasons have no text of their own and share the undocumented-error message.
    case ReasonCode::CreateDataSource:
    case ReasonCode::CreateWorkgroup:
    case ReasonCode::CopyDatabase:
    case ReasonCode::CopyAdministrator: break;
  }
  return std::string(Text(IDS_SETUP_UNDOCUMENTED_ERROR));
}

std::optional<ReasonCode> Installation::Run(const InstallAnswers& answers) {
  const std::optional<ReasonCode> reason = Install(answers);
  // Exactly one message is shown: either the failure reason's text or the installed notice.
  if (reason)
    ui::ShowMessage(IDS_SETUP_FAILED, ReasonText(*reason));
  else
    ui::ShowMessage(IDS_SETUP_INSTALLED);
  return reason;
}

std::optional<ReasonCode> Installation::Install(const InstallAnswers& answers) {
  if (auto failed = CopyFiles(answers)) return failed;
  // Classes are registered from the registration file copied just before, so this step must follow
  // CopyFiles.
  if (!RegisterClasses()) return ReasonCode::RegisterComponent;
  // An existing data source is reused, not rewritten.
  if (!answers.dataSourceExists &&
      !CreateDataSource(answers.odbcInfPath, answers.dataSourceName, answers.messageFileName))
    return ReasonCode::CreateDataSource;
  if (!CreateWorkgroupAndUser(answers)) return ReasonCode::CreateWorkgroup;
  // Failures while declaring the service are only logged and do not fail the installation.
  DeclareService();
  if (!answers.databaseExists)
    WriteAdministratorMenuEntry(layout_.applicationsDir, Join(layout_.ProgramDir(), "crvadmin"),
                                layout_.ProgramDir());
  return std::nullopt;
}

std::optional<ReasonCode> Installation::CopyFiles(const InstallAnswers& answers) const {
  const std::string& source = layout_.sourceDir;
  std::vector<FileCopy> copies = {
      {Join(source, "lib/corvane/crvxport.so"), Join(layout_.SystemDir(), "crvxport.so"),
       ReasonCode::CopyProviderLibrary},
      // The host that loads the provider goes with it: without it nothing
      // runs the provider on this machine.
      {Join(source, "bin/corvane"), Join(layout_.ProgramDir(), "corvane"), ReasonCode::CopyProviderLibrary},
      {Join(source, "share/corvane/CRVTV32.REG"), Join(layout_.DataDir(), "CRVTV32.REG"),
       ReasonCode::CopyRegistrationFile},
  };
  // The administrator program and the database are installed only with a new database, matching
  // the menu entry added in Install.
  if (!answers.databaseExists) {
    // An existing database is never overwritten.
    copies.push_back({Join(source, "share/corvane/workgroup.db"), answers.messageFileName,
                      ReasonCode::CopyDatabase, false});
    copies.push_back({Join(source, "bin/crvadmin"), Join(layout_.ProgramDir(), "crvadmin"),
                      ReasonCode::CopyAdministrator});
  }
  // Files are copied in list order, and the first failure stops the loop, so later files are not
  // attempted.
  for (const FileCopy& copy : copies) {
    switch (CopyInstalledFile(copy.source, copy.destination, copy.replace)) {
      case CopyResult::Copied: continue;
      case CopyResult::SourceMissing: log::Line("setup: cannot read " + copy.source); break;
      case CopyResult::CannotWrite: ui::ShowMessage(IDS_SETUP_WRITE_FAILED); break;
    }
    // Reached only from the two failure cases, returning that file's reason.
    return copy.reason;
  }
  return std::nullopt;
}

bool Installation::RegisterClasses() const {
  // The registration file names the provider library relative to the
  // folder it was installed into.
  xp::ClassRegistry file(Join(layout_.DataDir(), "CRVTV32.REG"));
  std::string error;
  // A file that cannot be read, or one with no classes, fails registration; an empty error string
  // marks the second case.
  if (!file.Load(&error) || file.Entries().empty()) {
    log::Line("setup: registration file: " + (error.empty() ? std::string("no classes") : error));
    return false;
  }
  xp::ClassRegistry registry(layout_.classRegistry);
  // A damaged registry is replaced by one holding at least these classes.
  if (!registry.Load(&error)) log::Line("class registry: " + error);
  for (xp::ClassRegistry::Entry entry : file.Entries()) {
    // A relative library name such as x.so becomes SystemDir/x.so, while an absolute name replaces
    // SystemDir under the path operator/.
    entry.library = (fs::path(layout_.SystemDir()) / entry.library).string();
    registry.Register(std::move(entry));
  }
  if (registry.Save(&error)) return true;
  log::Line("class registry: " + error);
  return false;
}

bool Installation::CreateWorkgroupAndUser(const InstallAnswers& answers) const {
  odbchelper::HelperLibrary helper(layout_.HelperLibraryPath());
  if (!helper.IsLoaded()) {
    log::Line("setup: no database helper library; the workgroup and the user are left as they are");
    // A missing helper library does not fail the installation.
    return true;
  }
  // AddUser runs only after CreateWorkgroup succeeds, and both read the answers through the
  // record's pointer.
  return helper.CreateWorkgroup()(&answers) && helper.AddUser()(&answers);
}

void Installation::DeclareService() const {
  ProfileFile declaration(layout_.serviceDeclaration);
  // A file that cannot be read is written afresh.
  if (!declaration.Load()) log::Line("setup: cannot read " + layout_.serviceDeclaration);
  // Entries are set in table order on top of the file's loaded content.
  for (const Declaration& entry : kDeclarations) declaration.Set(entry.section, entry.key, entry.value);
  std::string error;
  if (!declaration.Save(error)) log::Line("setup: " + error);
}

}  // namespace corvane::setup
