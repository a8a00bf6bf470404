#pragma once

#include <string>
#include <vector>

// The groups of the corvane command. Each takes the words after its group
// name and returns the process exit code (0 success, 1 failure, 2 usage).
namespace corvane::tools {

using Arguments = std::vector<std::string>;

int RunDbCommand(const Arguments& args);
int RunMimeCommand(const Arguments& args);
int RunUsersCommand(const Arguments& args);
int RunWorkgroupCommand(const Arguments& args);
// Exit codes of sendmail (sysexits) rather than 0, 1 and 2.
int RunSendmailCommand(const Arguments& args);
int RunSendCommand(const Arguments& args);
int RunProfileCommand(const Arguments& args);
int RunQueueCommand(const Arguments& args);
int RunRunCommand(const Arguments& args);
int RunStatusCommand(const Arguments& args);

// The provider library the service declaration names, found where the host
// looks for it; empty, with the message shown, when there is none.
std::string ProviderLibrary();

}  // namespace corvane::tools
