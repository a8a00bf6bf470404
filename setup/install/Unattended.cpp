/*
 * Runs the wizard's checks and stores without windows. ParseOptions merges the answers file with
 * the command line, and the wizard's stored values are loaded and overridden by those options.
 * Each page's checks then run in wizard order and its values are stored, after which
 * Installation::Run does the work. The Check functions show their refusal through the message
 * layer and return false, which becomes exit code 1. Malformed or out-of-range options give 2, and
 * a failed installation gives 10 plus its reason code.
 */
#include "setup/install/Unattended.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSettings>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>

#include "odbchelper/DatabaseHelper.h"
#include "odbchelper/HelperLibrary.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/mime/HeaderFields.h"
#include "setup/SetupKeys.h"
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

// The only names accepted after -- and as keys of the answers file; "answers" is handled apart and
// is not accepted inside the file.
const char* const kOptions[] = {
    "data-source", "message-file", "login-name", "login-password", "address", "user-name", "mailbox",
    "modem", "server-address", "server-type", "dial-up", "attachments", "connect-option",
    "connect-freq", "connect-at-startup", "prefix", "source",
};

using Options = std::map<std::string, std::string>;

// Prints the usage text to stderr and returns the exit code for a malformed command, so callers
// can return its result directly.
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
    // Every option takes the next argument as its value; a word without -- or a last option with
    // no value rejects the whole command.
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
  // An answers file that is named but missing makes the command malformed, and so does any unknown
  // key in its [Answers] group.
  if (!answersFile.isEmpty()) {
    if (!fs::exists(answersFile.toStdString())) return false;
    QSettings file(answersFile, QSettings::IniFormat);
    file.beginGroup(QStringLiteral("Answers"));
    for (const QString& key : file.childKeys()) {
      if (!Known(key.toStdString())) return false;
      options[key.toStdString()] = file.value(key).toString().toStdString();
    }
  }
  // Command-line values are applied last, so they win over the same key in the file.
  for (auto& [name, value] : given) options[name] = value;
  return true;
}

std::string Option(const Options& options, const std::string& name, const std::string& fallback = {}) {
  const auto found = options.find(name);
  return found == options.end() ? fallback : found->second;
}

// The name under which `name` is listed, letter case aside.
std::optional<std::string> Listed(const std::vector<std::string>& names, const std::string& name) {
  // Lets a data source given as "mailstore" go on as "MailStore" when that is how it is listed.
  for (const std::string& listed : names)
    if (internet::EqualsIgnoreCase(listed, name)) return listed;
  return std::nullopt;
}

// An absent option leaves field as it is and passes. Text that is not a number, or lies outside
// low..high, fails without changing field: connect-freq 0 fails because low is 1.
bool SetNumber(const Options& options, const std::string& name, int& field, int low, int high) {
  const auto found = options.find(name);
  if (found == options.end()) return true;
  bool ok = false;
  const int number = QString::fromStdString(found->second).toInt(&ok);
  if (!ok || number < low || number > high) return false;
  field = number;
  return true;
}

// A 0/1 answer; `inverted` for the modem question, whose answer 0 means
// "this machine has the modem".
bool SetFlag(const Options& options, const std::string& name, bool& field, bool inverted) {
  // The field's current value is first turned into the answer that would give it, so an absent
  // option keeps it: with UseModem true and inverted, number starts at 0. An answer of modem=1
  // then gives (1 == 1) != true, that is false.
  int number = (field != inverted) ? 1 : 0;
  if (!SetNumber(options, name, number, 0, 1)) return false;
  field = (number == 1) != inverted;
  return true;
}

// Whether a file can be made at `path`: made and removed again.
bool Creatable(const std::string& path) {
  // O_EXCL makes the probe fail on an existing path rather than truncate it; the probe file is
  // removed right after.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(path.c_str());
  return true;
}

bool Refuse(int id) {
  ui::ShowMessage(id);
  return false;
}

// The Database page's checks: a listed data source must hold a workgroup
// database and goes on under its listed name; otherwise the file, named
// absolutely so that every machine finds it under the same name, must exist
// or be creatable.
bool CheckDatabase(const InstallLayout& layout, SetupValues& values, InstallAnswers& answers) {
  if (values.DataSourceName.empty()) return Refuse(IDS_SETUP_NEED_DATASOURCE);
  if (const auto listed = Listed(odbchelper::DataSourceNames(), values.DataSourceName)) {
    values.DataSourceName = *listed;
    answers.dataSourceExists = true;
    odbchelper::HelperLibrary helper(layout.HelperLibraryPath());
    // Without the helper library, a listed data source counts as holding a workgroup database.
    answers.databaseExists = !helper.IsLoaded() || helper.ValidDB()(listed->c_str());
    if (!answers.databaseExists) return Refuse(IDS_SETUP_NOT_WORKGROUP_DATABASE);
  } else {
    if (values.MessageFilename.empty()) return Refuse(IDS_SETUP_NEED_DATABASE_FILE);
    // The name is made absolute against the current folder, and the absolute name is what gets
    // stored.
    values.MessageFilename = fs::absolute(values.MessageFilename).string();
    answers.databaseExists = fs::is_regular_file(values.MessageFilename);
    // A missing file that can be made means a new database: databaseExists stays false, so the
    // workgroup answers become required.
    if (!answers.databaseExists && !Creatable(values.MessageFilename)) return Refuse(IDS_SETUP_BAD_DATABASE_FILE);
  }
  answers.dataSourceName = values.DataSourceName;
  answers.messageFileName = values.MessageFilename;
  return true;
}

bool CheckWorkgroup(const InstallAnswers& answers) {
  if (answers.loginName.empty()) return Refuse(IDS_SETUP_NEED_HOST_NAME);
  if (answers.loginPassword.empty()) return Refuse(IDS_SETUP_NEED_HOST_PASSWORD);
  // Each check stops at the first empty answer and shows that answer's message.
  return !answers.address.empty() || Refuse(IDS_SETUP_NEED_HOST_ADDRESS);
}

bool CheckUser(const InstallAnswers& answers) {
  if (answers.userName.empty()) return Refuse(IDS_SETUP_NEED_USER_NAME);
  return !answers.mailbox.empty() || Refuse(IDS_SETUP_NEED_MAILBOX);
}

}  // namespace

int RunUnattended(const QStringList& arguments) {
  Options options;
  if (!ParseOptions(arguments, options)) return Usage();

  // prefix and source override the layout before anything reads it, so OdbcInfPath and DataDir use
  // them.
  InstallLayout layout = InstallLayout::Defaults();
  layout.prefix = Option(options, "prefix", layout.prefix);
  layout.sourceDir = Option(options, "source", layout.sourceDir);

  // The wizard's initial values, with the answers given over them.
  QSettings registry(QString::fromUtf8(Text(IDS_REGISTRY_MAKER)), QStringLiteral("Corvane"));
  // Values not given as options keep what an earlier setup or the wizard stored.
  SetupValues values = LoadSetupValues(registry);
  values.DataSourceName = Option(options, "data-source", values.DataSourceName);
  values.MessageFilename = Option(options, "message-file", values.MessageFilename);
  values.HostName = Option(options, "login-name", values.HostName);
  values.Password = Option(options, "login-password", values.Password);
  values.Address = Option(options, "address", values.Address);
  // Ranges: modem, server-type, attachments and connect-at-startup take 0 or 1, connect-option 0
  // to 2 and connect-freq 1 to 9999. Any failure counts as a malformed command.
  if (!SetFlag(options, "modem", values.UseModem, true) ||
      !SetNumber(options, "server-type", values.SMTPOnly, 0, 1) ||
      !SetNumber(options, "attachments", values.AttachmentOption, 0, 1) ||
      !SetNumber(options, "connect-option", values.ConnectOption, 0, 2) ||
      !SetNumber(options, "connect-freq", values.ConnectFreq, 1, 9999) ||
      !SetFlag(options, "connect-at-startup", values.ConnectAtStartup, false))
    return Usage();
  values.HostAddress = Option(options, "server-address", values.HostAddress);
  values.DialUpName = Option(options, "dial-up", values.DialUpName);

  InstallAnswers answers;
  answers.odbcInfPath = layout.OdbcInfPath();
  answers.loginName = values.HostName;
  answers.loginPassword = values.Password;
  answers.address = values.Address;
  answers.userName = Option(options, "user-name", values.UserName);
  // The mailbox has no stored default, so without this option CheckUser refuses.
  answers.mailbox = Option(options, "mailbox");
  // Here 0 stands for the machine with the modem, as on the wizard's Modem page.
  answers.modem = values.UseModem ? 0 : 1;

  // The pages in the wizard's order, each checked and then stored as the
  // wizard stores it when Next leaves it.
  if (!CheckDatabase(layout, values, answers)) return kAnswerRefused;
  // When the database already exists the workgroup questions are skipped, just as the wizard goes
  // from Database straight to User. The user answers are checked but, as on the wizard's User
  // page, not stored.
  StoreDatabasePage(registry, values, QString::fromStdString(layout.DataDir()));
  if (!answers.databaseExists) {
    if (!CheckWorkgroup(answers)) return kAnswerRefused;
    StoreWorkgroupPage(registry, values);
  }
  if (!CheckUser(answers)) return kAnswerRefused;
  StoreModemPage(registry, values);
  // Only the modem machine stores the mail server and attachments settings; the others skip those
  // pages.
  if (values.UseModem) {
    StoreMailServerPage(registry, values);
    StoreAttachmentsPage(registry, values);
  }
  StoreConnectionPage(registry, values);

  const std::optional<ReasonCode> reason = Installation(layout).Run(answers);
  if (!reason) return 0;
  std::fprintf(stderr, "crvsetup: reason code %d\n", static_cast<int>(*reason));
  // For example, a failure of CreateWorkgroup (5) exits with 15.
  return kFailedBase + static_cast<int>(*reason);
}

}  // namespace corvane::setup
