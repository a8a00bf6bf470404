#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tools/host/Submission.h"

// What "corvane sendmail" and "corvane send" share: where the outbox is and
// how putting a message there ends, in sendmail's exit codes.
namespace corvane::tools {

// The mailbox folder: `maildir` (--maildir) when given; else the folder of
// the profile named by `profile` (--profile) or by $CORVANE_PROFILE; else
// $MAILDIR, else ~/Maildir. Nothing, with a message, when the profile
// cannot be opened.
std::optional<std::string> MailboxFolder(const std::optional<std::string>& maildir,
                                         std::optional<std::string> profile);

// Writes the message durably into the outbox of the mailbox in `folder`.
// Returns 0, or shows the failure and returns EX_CANTCREAT (the folder
// cannot be made), EX_TEMPFAIL (the disk or quota is full) or EX_IOERR.
int SubmitToOutbox(const std::string& folder, const host::Envelope& envelope, std::string_view text);

}  // namespace corvane::tools
