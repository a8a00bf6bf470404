/*
 * Builds the phonebook's dial-up stack and maps the Link calls onto it. Hang-ups go through a
 * HangUpPolicy that BeginLogon renews for each logon, fed from the provider settings.
 */
#include "provider/xp/PhonebookLink.h"

#include "provider/config/ProviderSettings.h"

namespace corvane::xp {

namespace {

connection::HangUpSettings HangUpSettingsOf(const config::ProviderSettings& settings) {
  return {settings.UseModem, settings.AutoDisconnect, settings.HangUpMinutes,
          settings.PromptBeforeDisconnect};
}

}  // namespace

// Members are built in declared order, so presenter_, phonebook_, ras_, clock_ and prompts_ exist
// before connection_ takes them.
PhonebookLink::PhonebookLink(const std::string& phonebookPath,
                             std::function<bool()> sessionsBusy)
    : phonebook_(phonebookPath),
      ras_(phonebook_),
      prompts_(presenter_),
      connection_(ras_, phonebook_, clock_, presenter_, prompts_, std::move(sessionsBusy)) {
  // Starting the first logon here makes policy_ non-empty before HangUpWhenIdle or HangUpAtLogoff
  // dereference it.
  BeginLogon();
}

bool PhonebookLink::EnsureDialUp(const std::string& entry, bool silent) {
  return entry.empty() || connection_.EnsureDialUp(entry, silent);
}

void PhonebookLink::BeginLogon() { policy_.emplace(presenter_, clock_); }

void PhonebookLink::HangUpWhenIdle(const config::ProviderSettings& settings) {
  if (settings.DialUpName.empty()) return;
  policy_->Idle(connection_, HangUpSettingsOf(settings));
}

void PhonebookLink::HangUpAtLogoff(const config::ProviderSettings& settings) {
  if (settings.DialUpName.empty()) return;
  policy_->Logoff(connection_, HangUpSettingsOf(settings));
}

}  // namespace corvane::xp
