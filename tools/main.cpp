/*
 * Dispatches the command line to a command group: the first argument picks a row of the group
 * table by exact name, and that row's function gets the remaining arguments. When the program is
 * invoked under the name "sendmail", every argument goes straight to the sendmail command. A
 * missing or unknown group prints the group list and exits with status 2.
 */
#include <cstdio>
#include <string_view>

#include "tools/Command.h"

namespace {

struct Group {
  std::string_view name;
  int (*run)(const corvane::tools::Arguments&);
  std::string_view summary;
};

constexpr Group kGroups[] = {
    {"db", corvane::tools::RunDbCommand, "create and inspect workgroup databases"},
    {"mime", corvane::tools::RunMimeCommand, "read and write Internet message text"},
    {"profile", corvane::tools::RunProfileCommand, "create, change, show and list profiles"},
    {"queue", corvane::tools::RunQueueCommand, "list the queues of a storage file"},
    {"run", corvane::tools::RunRunCommand, "run the provider for a profile (the spooler)"},
    {"send", corvane::tools::RunSendCommand, "put a new message into the outbox (for scripts)"},
    {"sendmail", corvane::tools::RunSendmailCommand, "submit a message as sendmail does (for mail clients)"},
    {"status", corvane::tools::RunStatusCommand, "whether the provider runs for a profile, and its queues"},
    {"users", corvane::tools::RunUsersCommand, "list, add, edit, activate and delete users"},
    {"workgroup", corvane::tools::RunWorkgroupCommand, "show and edit the workgroup"},
};

int Usage() {
  std::fputs("usage: corvane <group> <command> [arguments]\n\ngroups:\n", stderr);
  for (const auto& g : kGroups)
    std::fprintf(stderr, "  %-10.*s %.*s\n", int(g.name.size()), g.name.data(),
                 int(g.summary.size()), g.summary.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Called through a link named "sendmail" (programs that take only the
  // path of a sendmail-like program): the sendmail command itself.
  if (argc > 0 && std::string_view(argv[0]).ends_with("sendmail") &&
      (std::string_view(argv[0]) == "sendmail" || std::string_view(argv[0]).ends_with("/sendmail")))
    return corvane::tools::RunSendmailCommand(corvane::tools::Arguments(argv + 1, argv + argc));
  if (argc < 2) return Usage();
  std::string_view group = argv[1];
  for (const auto& g : kGroups)
    if (g.name == group) return g.run(corvane::tools::Arguments(argv + 2, argv + argc));
  return Usage();
}
