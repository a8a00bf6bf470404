#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "provider/mime/MessageText.h"

// The form of a submitted message in the outbox: the submitter's envelope
// as header lines in front of the message text,
//
//   X-Corvane-Sender: ann@office.example
//   X-Corvane-Recipient: to bob@example.org
//   X-Corvane-Recipient: bcc carl@example.org
//   <the message text>
//
// The envelope names the recipients, including blind copies, which the text
// never shows.
namespace corvane::host {

struct Envelope {
  std::string sender;  // as the submitter gave it (sendmail -f); may be empty
  // RecipientTo, RecipientCc or RecipientBcc, and the plain address.
  std::vector<std::pair<std::int32_t, std::string>> recipients;
};

// True when `address` may stand in an envelope and an SMTP command: not
// empty, and without blanks, control characters, "<" or ">".
bool IsSafeAddress(std::string_view address);

// `text` without its header fields named `names` (any case), continuation
// lines included; the body is never touched.
std::string WithoutFields(std::string_view text, std::initializer_list<std::string_view> names);

// `text` with the envelope's lines in front. Envelope lines already in the
// text are dropped, so a text cannot add recipients of its own.
std::string OutboxText(const Envelope& envelope, std::string_view text);

// A submitted message read back with the message text reader. With an
// envelope the recipients are the envelope's, each named as in the text's
// To, cc or Bcc field where its address appears there; a file without one
// (saved into the outbox by a mail client) keeps the recipients of its text.
internet::ReadResult ReadOutboxText(std::string_view fileText);

}  // namespace corvane::host
