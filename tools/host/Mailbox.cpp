/*
 * Turns provider messages into inbox files, and outbox files back into messages, over three
 * Maildir folders under one root. Deliver and Stage both compose their text through InboxText.
 * Submit writes an envelope and text into the outbox after making sure the top folder exists. A
 * caller walks the outbox with Waiting, reads each entry with ReadWaiting, and then calls Taken to
 * move it to the sent folder or Refused to leave it in place and log why.
 */
#include "tools/host/Mailbox.h"

#include <cstdlib>

#include "platform/log/Log.h"

#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"

namespace corvane::host {

namespace fs = std::filesystem;

Mailbox::Mailbox(fs::path root) : inbox_(root), outbox_(root / ".Outbox"), sent_(root / ".Sent") {}

fs::path Mailbox::DefaultRoot() {
  // An empty $MAILDIR counts as unset, and a missing or empty $HOME falls back to the current
  // directory, so the result is ./Maildir.
  if (const char* maildir = std::getenv("MAILDIR"); maildir && *maildir) return maildir;
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / "Maildir";
}

std::string Mailbox::InboxText(Message& message) {
  // Each attachment without data gets a zero-length buffer before composing, so no attachment has
  // a null data pointer at that point.
  for (auto& attachment : message.attachments)
    if (!attachment->data) {
      attachment->data = std::make_unique<std::uint8_t[]>(0);
      attachment->size = 0;
    }
  const internet::EncodeResult composed = internet::ComposeMessageText(
      message, internet::AttachmentMode::Mime, internet::FormatDate(message.date));
  // The composed text is passed through WithLocalLineEnds, which turns each CRLF into LF before
  // the file is written.
  return WithLocalLineEnds(composed.text);
}

MaildirResult Mailbox::Deliver(Message& message) { return inbox_.Deliver(InboxText(message)); }

MaildirResult Mailbox::Stage(Message& message) { return inbox_.Stage(InboxText(message)); }

MaildirResult Mailbox::Submit(const Envelope& envelope, std::string_view text) {
  // The top folder of a Maildir++ tree is a Maildir itself.
  if (MaildirResult created = inbox_.Create(); !created) return created;
  return outbox_.Deliver(OutboxText(envelope, text));
}

std::unique_ptr<Message> Mailbox::ReadWaiting(const Maildir::Entry& entry) const {
  std::string text;
  if (!ReadWholeFile(entry.path, text)) return nullptr;
  return ReadOutboxText(text).message;
}

MaildirResult Mailbox::Taken(const Maildir::Entry& entry) const { return outbox_.MoveTo(entry, sent_); }

void Mailbox::Refused(const Maildir::Entry& entry, std::string_view reason) const {
  log::Line("outbox: kept " + entry.path.string() + ": " + std::string(reason));
}

}  // namespace corvane::host
