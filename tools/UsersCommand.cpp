// corvane users list|add|edit|activate|deactivate|delete: the administrator
// program's user operations, with its checks and messages, for a server
// without a display.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/model/Administration.h"
#include "admin/model/Validation.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "tools/AdminOptions.h"
#include "tools/Command.h"

namespace corvane::tools {
namespace {

using admin::Administration;
using namespace corvane::strings;

// Exit code 2 is used for every argument error in RunUsersCommand, while a failed operation gives
// 1.
int Usage() {
  std::fputs(
      "usage: corvane users list       [SOURCE]\n"
      "       corvane users add        [SOURCE] --name NAME --mailbox MAILBOX\n"
      "                                [--password PASSWORD] [--inactive]\n"
      "       corvane users edit       [SOURCE] USER [--new-name NAME] [--new-mailbox MAILBOX]\n"
      "                                [--new-password PASSWORD] [--active | --inactive]\n"
      "       corvane users activate   [SOURCE] USER\n"
      "       corvane users deactivate [SOURCE] USER\n"
      "       corvane users delete     [SOURCE] USER\n"
      "SOURCE: --dsn NAME|CONNECTSTRING or --sqlite FILE; without it, the data source\n"
      "        the administrator program is configured with (Storage/DataSourceName).\n"
      "USER:   --id NUMBER, --name NAME or --mailbox MAILBOX (in any letter case);\n"
      "        exactly one user must match.\n",
      stderr);
  return 2;
}

// The user the one selector names; shows a message and gives null when no
// user or more than one matches.
db::User* FindUser(Administration& admin, const AdminOptions& options) {
  std::vector<db::User*> matches;
  std::string wanted;
  // RunUsersCommand has already required exactly one selector, so only one of these branches can
  // apply.
  if (auto id = options.Value("--id")) {
    wanted = *id;
    int number = 0;
    // Text that is not wholly a decimal int, such as "12x" (end stops at x) or one too large
    // (result_out_of_range), matches no user, and the message then quotes the text as given.
    auto [end, error] = std::from_chars(id->data(), id->data() + id->size(), number);
    if (error == std::errc() && end == id->data() + id->size())
      if (db::User* user = db::FindUserByID(admin.Users(), number)) matches.push_back(user);
  } else {
    const bool byName = options.Value("--name").has_value();
    wanted = byName ? *options.Value("--name") : *options.Value("--mailbox");
    // A name must match byte for byte, while a mailbox goes through admin::SameMailbox.
    for (const auto& user : admin.Users())
      if (byName ? user->Name == wanted : admin::SameMailbox(user->Mailbox, wanted))
        matches.push_back(user.get());
  }
  // Both zero matches and two or more give null, and the message shown says which of the two
  // happened.
  if (matches.size() == 1) return matches.front();
  ui::ShowMessage(matches.empty() ? IDS_ADMIN_NO_SUCH_USER : IDS_ADMIN_SEVERAL_USERS, wanted);
  return nullptr;
}

int Selectors(const AdminOptions& options) {
  // Each bool counts as 0 or 1, so giving --name and --mailbox together yields 2.
  return options.Value("--id").has_value() + options.Value("--name").has_value() +
         options.Value("--mailbox").has_value();
}

// Refuses with the dialogs' message; true when the values pass for `user`
// (null for a new one).
bool Passes(Administration& admin, const db::User* user, const std::string& name,
            const std::string& mailbox, const std::optional<std::string>& password) {
  // The user checks run first, and the password is checked only if they pass, so at most one
  // refusal is shown; the password is given as both arguments of CheckPassword.
  auto refusal = admin::CheckUser(name, mailbox, admin.Users(), user);
  if (!refusal && password)
    refusal = admin::CheckPassword(*password, *password, admin::kUserPasswordLength);
  if (refusal) admin::ShowRefusal(*refusal);
  return !refusal;
}

// `text` followed by blanks up to `width` characters: printf's widths count
// bytes, and would pull a column left behind every accented name.
std::string Padded(std::string text, std::size_t width) {
  // Characters are counted with admin::CharacterCount rather than size(); text already at or past
  // the width comes back unchanged, so a long name widens its row.
  const std::size_t length = admin::CharacterCount(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

int List(Administration& admin) {
  auto row = [](const std::string& id, const std::string& name, const std::string& mailbox,
                const std::string& active) {
    std::printf("%4s  %s  %s  %s\n", id.c_str(), Padded(name, 24).c_str(),
                Padded(mailbox, 24).c_str(), active.c_str());
  };
  // The header goes through the same row function, so its labels line up with the data columns.
  row("ID", admin::PlainLabel(IDS_ADMIN_LABEL_NAME), admin::PlainLabel(IDS_ADMIN_LABEL_MAILBOX),
      admin::PlainLabel(IDS_ADMIN_LABEL_ACTIVE));
  for (const auto& user : admin.Users())
    row(std::to_string(user->ID), user->Name, user->Mailbox,
        std::string(Text(user->Active ? IDS_ADMIN_YES : IDS_ADMIN_NO)));
  // The total counts only active users, not every row listed above.
  std::printf("%s %d\n", std::string(Text(IDS_ADMIN_VIEW_TOTAL)).c_str(),
              db::CountActiveUsers(admin.Users()));
  return 0;
}

int Add(Administration& admin, const AdminOptions& options) {
  db::User user;
  // A missing --name or --mailbox becomes empty and is left for CheckUser to refuse.
  user.Name = options.Value("--name").value_or("");
  user.Mailbox = options.Value("--mailbox").value_or("");
  // Without --password the user is stored with an empty password, and no password check runs.
  user.Password = options.Value("--password").value_or("");
  user.Active = !options.Has("--inactive");
  if (!Passes(admin, nullptr, user.Name, user.Mailbox, options.Value("--password"))) return 1;
  if (!admin.Store().Add(user)) return 1;
  // This prints whatever user.ID holds after the Add call.
  std::printf("%d\n", user.ID);
  return 0;
}

int Save(Administration& admin, const db::User& user) {
  // Any result other than UserWrite::Written gives exit 1.
  return admin.Store().Save(user) == admin::UserWrite::Written ? 0 : 1;
}

int Edit(Administration& admin, const AdminOptions& options) {
  const db::User* found = FindUser(admin, options);
  if (!found) return 1;
  // The checks and changes work on a copy; nothing changes in the store until Save.
  db::User user = *found;
  user.Name = options.Value("--new-name").value_or(user.Name);
  user.Mailbox = options.Value("--new-mailbox").value_or(user.Mailbox);
  const std::optional<std::string> password = options.Value("--new-password");
  // `found` is passed so that the new values are judged for this existing user rather than as a
  // new one.
  if (!Passes(admin, found, user.Name, user.Mailbox, password)) return 1;
  if (password) user.Password = *password;
  // Both flags cannot be present here, because RunUsersCommand already rejected that case.
  if (options.Has("--active")) user.Active = true;
  if (options.Has("--inactive")) user.Active = false;
  return Save(admin, user);
}

int SetActive(Administration& admin, const AdminOptions& options, bool active) {
  const db::User* found = FindUser(admin, options);
  if (!found) return 1;
  db::User user = *found;
  // Passes is not run, since only the active flag changes; the user is saved even when the state
  // is already the one asked for.
  user.Active = active;
  return Save(admin, user);
}

int Delete(Administration& admin, const AdminOptions& options) {
  const db::User* user = FindUser(admin, options);
  if (!user) return 1;
  return admin.Store().Remove(*user) == admin::UserWrite::Written ? 0 : 1;
}

}  // namespace

int RunUsersCommand(const Arguments& args) {
  // An unknown or missing subcommand leaves options empty, as does anything AdminOptions::Parse
  // rejects, and both lead to the usage text.
  const std::string command = args.empty() ? std::string() : args[0];
  std::optional<AdminOptions> options;
  if (command == "list")
    options = AdminOptions::Parse(args, {}, {});
  else if (command == "add")
    options = AdminOptions::Parse(args, {"--name", "--mailbox", "--password"}, {"--inactive"});
  else if (command == "edit")
    options = AdminOptions::Parse(
        args, {"--id", "--name", "--mailbox", "--new-name", "--new-mailbox", "--new-password"},
        {"--active", "--inactive"});
  else if (command == "activate" || command == "deactivate" || command == "delete")
    options = AdminOptions::Parse(args, {"--id", "--name", "--mailbox"}, {});
  if (!options) return Usage();
  // edit, activate, deactivate and delete need exactly one of --id, --name and --mailbox.
  const bool selects = command != "list" && command != "add";
  if (selects && Selectors(*options) != 1) return Usage();
  if (options->Has("--active") && options->Has("--inactive")) return Usage();

  // The data source is opened only after every argument check has passed, so a usage error never
  // touches it.
  std::unique_ptr<Administration> admin = options->Start();
  if (!admin) return 1;
  if (command == "list") return List(*admin);
  if (command == "add") return Add(*admin, *options);
  if (command == "edit") return Edit(*admin, *options);
  if (command == "delete") return Delete(*admin, *options);
  // Only activate and deactivate can reach this line, since every other command has returned
  // already.
  return SetActive(*admin, *options, command == "activate");
}

}  // namespace corvane::tools
