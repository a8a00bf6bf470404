// corvane status [--profile NAME]
//
// Whether a provider runs for the profile, the last exchange the host asked
// for and its outcome, the queue lengths of the storage file and the
// dial-up entry with its state. Exit code 0 when it runs, 3 when it does
// not, 1 when the profile cannot be read.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/log/Log.h"
#include "platform/ras/Phonebook.h"
#include "platform/ras/RasService.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "provider/config/StorageFile.h"
#include "tools/Command.h"
#include "tools/HostProfile.h"
#include "tools/host/RunState.h"

namespace corvane::tools {
namespace {

using namespace corvane::strings;

int Usage() {
  std::fprintf(stderr, "%s\n", std::string(Text(IDS_CMD_STATUS_USAGE)).c_str());
  return 2;
}

// A time from the state file as local time; "never" when there is none.
std::string When(const std::optional<std::string>& seconds) {
  if (!seconds || seconds->empty()) return "never";
  const std::time_t time = static_cast<std::time_t>(std::strtoll(seconds->c_str(), nullptr, 10));
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::string Or(const std::optional<std::string>& value, const char* fallback) {
  return value && !value->empty() ? *value : fallback;
}

// The profile's dial-up entry and whether its link is up now, as the
// phonebook's check command sees it.
std::string DialUpState(const std::string& name) {
  if (name.empty()) return "none (an always-on link)";
  const ras::Phonebook phonebook(ras::Phonebook::DefaultPath());
  ras::PhonebookEntry entry;
  if (phonebook.Find(name, entry) != 0) return "entry " + name + ", not in the phonebook";
  if (entry.AlwaysOn()) return "entry " + name + ", always connected";
  // Without a check command only the process that dialled knows.
  if (entry.check.empty()) return "entry " + name + ", state unknown (no check command)";
  ras::RasService service(phonebook);
  std::vector<ras::Connection> up;
  if (service.EnumConnections(up) != 0) return "entry " + name + ", state unknown";
  const bool connected =
      std::any_of(up.begin(), up.end(), [&](const ras::Connection& c) { return c.entryName == name; });
  return "entry " + name + (connected ? ", connected" : ", not connected");
}

}  // namespace

int RunStatusCommand(const Arguments& args) {
  std::optional<std::string> name;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--profile" && i + 1 < args.size()) {
      name = args[++i];
    } else {
      ui::ShowMessage(IDS_CMD_BAD_OPTION, args[i]);
      return Usage();
    }
  }
  name = HostProfile::ChosenName(name);
  const std::unique_ptr<HostProfile> profile = HostProfile::Open(*name);
  if (!profile) return 1;

  host::RunState state(*name);
  const bool known = state.Read();
  const bool running = known && state.ProcessAlive();
  std::printf("profile:        %s\n", name->c_str());
  if (running)
    std::printf("provider:       running (pid %s, since %s)\n", Or(state.Get("pid"), "?").c_str(),
                When(state.Get("started")).c_str());
  else if (known)
    std::printf("provider:       not running (last stopped %s)\n", When(state.Get("stopped")).c_str());
  else
    std::printf("provider:       not running (never ran)\n");
  if (known) {
    std::printf("last exchange:  %s%s\n", When(state.Get("exchange")).c_str(),
                state.Get("outcome") ? (" (" + *state.Get("outcome") + ")").c_str() : "");
    std::printf("messages:       %s submitted, %s delivered, %s failed\n", Or(state.Get("submitted"), "0").c_str(),
                Or(state.Get("delivered"), "0").c_str(), Or(state.Get("failures"), "0").c_str());
  }

  const std::string storage = profile->StorageFileName();
  if (storage.empty()) {
    std::printf("queues:         no storage file named\n");
  } else {
    MessageList outgoing, incoming;
    std::string problem;
    if (StorageFile::Peek(storage, outgoing, incoming, problem))
      std::printf("queues:         %zu outgoing, %zu incoming (%s)\n", outgoing.size(), incoming.size(),
                  storage.c_str());
    else
      std::printf("queues:         %s\n", Format(IDS_LOAD_STORAGE_FAILED, storage).c_str());
  }
  std::printf("dial-up:        %s\n", DialUpState(profile->Settings().DialUpName).c_str());
  return running ? 0 : 3;
}

}  // namespace corvane::tools
