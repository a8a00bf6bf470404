#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "provider/message/Message.h"
#include "tools/host/Maildir.h"
#include "tools/host/Submission.h"

// A profile's mailbox on Linux: a Maildir++ tree whose top folder is the
// inbox, with the subfolders ".Outbox" (messages waiting for the provider)
// and ".Sent" (messages the provider took). Any Maildir mail client can
// read the inbox and the sent folder, and save into the outbox.
namespace corvane::host {

class Mailbox {
 public:
  explicit Mailbox(std::filesystem::path root);

  // $MAILDIR when set, otherwise ~/Maildir.
  static std::filesystem::path DefaultRoot();

  Maildir& Inbox() { return inbox_; }
  Maildir& Outbox() { return outbox_; }
  Maildir& Sent() { return sent_; }

  // Writes `message` into the inbox as an RFC 5322 file with LF line ends
  // and MIME attachments, dated with the message's date. Attachments go by
  // value only: one without data is delivered empty, never read from a
  // file of its name.
  MaildirResult Deliver(Message& message);
  // The same text staged in the inbox, for a batch: it reaches new/ with
  // the inbox's CommitStaged.
  MaildirResult Stage(Message& message);

  // Puts a message text with its envelope into the outbox, durably.
  MaildirResult Submit(const Envelope& envelope, std::string_view text);

  // The outbox's messages, oldest first.
  std::vector<Maildir::Entry> Waiting() const { return outbox_.Messages(); }
  // A waiting message read back; null when its file cannot be read.
  std::unique_ptr<Message> ReadWaiting(const Maildir::Entry& entry) const;
  // The provider took the message: it moves to the sent folder.
  MaildirResult Taken(const Maildir::Entry& entry) const;
  // The provider refused the message: it stays in the outbox and the
  // reason goes to the log.
  void Refused(const Maildir::Entry& entry, std::string_view reason) const;

 private:
  static std::string InboxText(Message& message);

  Maildir inbox_;
  Maildir outbox_;
  Maildir sent_;
};

}  // namespace corvane::host
