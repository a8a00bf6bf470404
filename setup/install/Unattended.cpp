#include "setup/install/Unattended.h"

#include <QSettings>

#include <cstdio>
#include <filesystem>
#include <map>

#include "odbchelper/DatabaseHelper.h"
#include "odbchelper/HelperLibrary.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/HeaderFields.h"
#include "setup/install/Installation.h"

namespace corvane::setup {
namespace {

namespace fs = std::filesystem;
using namespace strings;

// Exit codes besides 0 (installed): a refused answer, a malformed command,
// and kFailedBase plus the reason code of a failed installation.
constexpr int kAnswerRefused = 1;
constexpr int kUsage = 2;
constexpr int kFailedBase = 10;

const char* const kOptions[] = {
    "data-source", "message-file", "login-name", "login-password", "address", "user-name", "mailbox",
    "modem", "server-address", "server-type", "dial-up", "attachments", "connect-option",
    "connect-freq", "connect-at-startup", "prefix", "source",
};

using Options = std::map<std::string, std::string>;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_SETUP_UNATTENDED_USAGE)).c_str());
  return kUsage;
}

bool Known(const std::string& name) {
  for (const char* option : kOptions)
    if (name == option) return true;
  return false;
}

// The answers file's [Answers] section, then the command line over it.
bool ParseOptions(const QStringList& arguments, Options& options) {
  Options given;
  QString answersFile;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (!argument.startsWith(QStringLiteral("--")) || i + 1 >= arguments.size()) return false;
    const std::string name = argument.mid(2).toStdString();
    const QString value = arguments[++i];
    if (name == "answers")
      answersFile = value;
    else if (Known(name))
      given[name] = value.toStdString();
    else
      return false;
  }
  if (!answersFile.isEmpty()) {
    if (!fs::exists(answersFile.toStdString())) return false;
    QSettings file(answersFile, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Answers"));
    for (const QString& key : file.childKeys()) {
      if (!Known(key.toStdString())) return false;
      options[key.toStdString()] = file.value(key).toString().toStdString();
    }
  }
  for (auto& [name, value] : given) options[name] = value;
  return true;
}

std::string Option(const Options& options, const std::string& name, const std::string& fallback = {}) {
  const auto found = options.find(name);
  return found == options.end() ? fallback : found->second;
}

bool Listed(const std::vector<std::string>& names, const std::string& name) {
  for (const std::string& listed : names)
    if (internet::EqualsIgnoreCase(listed, name)) return true;
  return false;
}

}  // namespace

int RunUnattended(const QStringList& arguments) {
  Options options;
  if (!ParseOptions(arguments, options)) return Usage();

  InstallLayout layout = InstallLayout::Defaults();
  layout.prefix = Option(options, "prefix", layout.prefix);
  layout.sourceDir = Option(options, "source", layout.sourceDir);

  InstallAnswers answers;
  answers.dataSourceName = Option(options, "data-source", "INTERNET_MAIL");
  answers.messageFileName = Option(options, "message-file");
  answers.odbcInfPath = layout.OdbcInfPath();
  answers.loginName = Option(options, "login-name");
  answers.loginPassword = Option(options, "login-password");
  answers.address = Option(options, "address");
  answers.userName = Option(options, "user-name");
  answers.mailbox = Option(options, "mailbox");
  answers.modem = Option(options, "modem", "1") == "0" ? 0 : 1;

  // An existing data source is joined when it holds a workgroup database;
  // otherwise the file decides whether the database is new.
  answers.dataSourceExists = Listed(odbchelper::DataSourceNames(), answers.dataSourceName);
  if (answers.dataSourceExists) {
    odbchelper::HelperLibrary helper(layout.HelperLibraryPath());
    answers.databaseExists = !helper.IsLoaded() || helper.ValidDB()(answers.dataSourceName.c_str());
    if (!answers.databaseExists) return kAnswerRefused;
  } else {
    answers.databaseExists = fs::exists(answers.messageFileName);
  }

  const std::optional<ReasonCode> reason = Installation(layout).Run(answers);
  if (!reason) return 0;
  std::fprintf(stderr, "crvsetup: reason code %d\n", static_cast<int>(*reason));
  return kFailedBase + static_cast<int>(*reason);
}

}  // namespace corvane::setup
