/*
 * Works out which mailbox folder a submitting command writes to, and turns the outcome of writing
 * into its outbox into a sendmail-style exit code. MailboxFolder takes an explicit folder first,
 * then a profile's folder, then the mailbox's default root; SubmitToOutbox writes through
 * host::Mailbox and maps its failure kinds and error numbers.
 */
#include "tools/OutboxSubmission.h"

#include <sysexits.h>

#include <cerrno>
#include <cstdlib>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"
#include "tools/HostProfile.h"
#include "tools/host/Mailbox.h"

namespace corvane::tools {

std::optional<std::string> MailboxFolder(const std::optional<std::string>& maildir,
                                         std::optional<std::string> profile) {
  if (maildir) return maildir;
  // The environment variable counts only when no profile was passed, and an empty value is
  // ignored.
  if (const char* named = std::getenv("CORVANE_PROFILE"); !profile && named && *named) profile = named;
  if (!profile) return host::Mailbox::DefaultRoot().string();
  const std::unique_ptr<HostProfile> host = HostProfile::Open(*profile);
  // Both callers turn this empty result into EX_CONFIG.
  if (!host) return std::nullopt;
  return host->MailboxFolder();
}

int SubmitToOutbox(const std::string& folder, const host::Envelope& envelope, std::string_view text) {
  host::Mailbox mailbox(folder);
  const host::MaildirResult result = mailbox.Submit(envelope, text);
  if (result) return 0;
  const std::string where = result.path.string() + ": " + result.error.message();
  if (result.failure == host::MaildirResult::Failure::Folder) {
    ui::ShowMessage(strings::IDS_CMD_FOLDER_FAILED, where);
    return EX_CANTCREAT;
  }
  ui::ShowMessage(strings::IDS_CMD_WRITE_FAILED, where);
  const int code = result.error.value();
  // A full disk or quota may clear later, so the client can retry; any other error number is
  // EX_IOERR.
  return code == ENOSPC || code == EDQUOT ? EX_TEMPFAIL : EX_IOERR;
}

}  // namespace corvane::tools
