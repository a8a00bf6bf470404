#pragma once

#include <optional>
#include <string>
#include <utility>

#include "setup/install/InstallAnswers.h"

namespace corvane::setup {

// Why an installation failed; the numbers are the exit codes of an
// unattended run and are never reused.
enum class ReasonCode : int {
  CopyRegistrationFile = 0,
  CopyProviderLibrary = 1,
  RegisterComponent = 2,
  CreateDataSource = 3,
  CreateWorkgroup = 5,
  CopyDatabase = 8,
  CopyAdministrator = 9,
};

// Where an installation reads from and writes to. Defaults() fills every
// folder from the environment; tests point them at temporary folders.
struct InstallLayout {
  // The staged install tree the build produces (cmake --install), by
  // default the folder above the one holding crvsetup.
  std::string sourceDir;
  // Installed files go under here: lib/corvane (the provider library, the
  // "system folder"), bin (the programs) and share/corvane (the
  // registration file). Default: Setup/Prefix of the settings, else ~/.local.
  std::string prefix;
  // The class registry the registration file is merged into.
  std::string classRegistry;
  // The service declaration that "corvane run" reads.
  std::string serviceDeclaration;
  // The folder of the desktop menu entries ($XDG_DATA_HOME/applications).
  std::string applicationsDir;

  static InstallLayout Defaults();
  std::string SystemDir() const;   // prefix/lib/corvane: the provider library
  std::string ProgramDir() const;  // prefix/bin: corvane, crvadmin
  // prefix/share/corvane: the registration file; also the folder for the
  // provider's storage file.
  std::string DataDir() const;
  // The driver description in the staged tree, for InstallAnswers.
  std::string OdbcInfPath() const;
  // The database helper library: the staged one, else the one beside the
  // running program (see HelperLibrary::DefaultPath).
  std::string HelperLibraryPath() const;
};

// The installation actions run once the answers are complete: copy the
// files, register the provider's classes, add the data source, create the
// workgroup and the user, declare the mail service and, on the machine
// that made the database, add the administrator's menu entry. Each step
// stops the run at its first failure; nothing done before is undone. The
// outcome is shown through the message layer ("Successfully Installed" or
// "Failure" with the reason's text).
class Installation {
 public:
  explicit Installation(InstallLayout layout) : layout_(std::move(layout)) {}

  // Runs every step for `answers` and shows the outcome. Nothing on
  // success, else the reason of the first step that failed.
  std::optional<ReasonCode> Run(const InstallAnswers& answers);

  const InstallLayout& Layout() const { return layout_; }

 private:
  std::optional<ReasonCode> Install(const InstallAnswers& answers);
  std::optional<ReasonCode> CopyFiles(const InstallAnswers& answers) const;
  bool RegisterClasses() const;
  bool CreateWorkgroupAndUser(const InstallAnswers& answers) const;
  void DeclareService() const;

  InstallLayout layout_;
};

// The text shown for `reason` in the "Failure" message.
std::string ReasonText(ReasonCode reason);

}  // namespace corvane::setup
