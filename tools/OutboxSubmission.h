#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/host/Submission.h"

// What "corvane sendmail" and "corvane send" share: where the outbox is and
// how putting a message there ends, in sendmail's exit codes.
namespace corvane::tools {

// The mailbox folder: `maildirOption` when given, otherwise the default
// (the MAILDIR environment variable, else ~/Maildir).
std::string MailboxFolder(const std::optional<std::string>& maildirOption);

// Writes the message durably into the outbox of the mailbox in `folder`.
// Returns 0, or shows the failure and returns EX_CANTCREAT (the folder
// cannot be made), EX_TEMPFAIL (the disk or quota is full) or EX_IOERR.
int SubmitToOutbox(const std::string& folder, const host::Envelope& envelope, std::string_view text);

}  // namespace corvane::tools
