/*
 * Converts between the host's Message and the messaging layer's message objects, in both
 * directions and with no shared state. SubmissionMessage fills a property bag with recipient rows
 * and by-value attachment parts for the provider to submit. DeliveredMessage reads the same
 * properties back out of a message the provider filled. Times cross as FILETIME numbers whose two
 * 32-bit halves are packed into one 64-bit property value, and a text property that is absent
 * reads as an empty string.
 */
#include "tools/host/MapiMessages.h"

#include <cstring>

namespace corvane::host {
namespace {

// Packs the high half above the low half so the time fits the StoredProp number field; for
// example, high 1 and low 2 give 0x100000002. UnixTime splits it back the same way.
std::int64_t FileTimeNumber(std::time_t time) {
  const mapi::FileTime ft = mapi::FileTimeFromUnix(time);
  return static_cast<std::int64_t>((std::uint64_t{ft.high} << 32) | ft.low);
}

// Casting to unsigned keeps the bit pattern, so a number with its top bit set still splits into
// the same two halves.
std::time_t UnixTime(std::int64_t number) {
  const auto bits = static_cast<std::uint64_t>(number);
  return mapi::UnixFromFileTime(
      mapi::FileTime{static_cast<std::uint32_t>(bits), static_cast<std::uint32_t>(bits >> 32)});
}

// A missing property reads as an empty string, so callers never test for presence; an empty stored
// value and an absent one look the same.
std::string Text(const mapi::PropertyBag& bag, mapi::ULONG tag) {
  const mapi::StoredProp* prop = bag.Find(tag);
  return prop ? prop->bytes : std::string();
}

}  // namespace

mapi::Ref<mapi::Message> SubmissionMessage(const Message& message) {
  mapi::Ref<mapi::Message> out = mapi::Message::Create();
  mapi::PropertyBag& bag = out->MutableProperties();
  bag.SetText(mapi::PR_SUBJECT, message.subject);
  bag.SetText(mapi::PR_BODY, message.body);
  bag.SetText(mapi::PR_SENDER_NAME, message.sender.name);
  bag.Set(mapi::StoredProp{mapi::PR_CLIENT_SUBMIT_TIME, FileTimeNumber(message.date), {}});
  for (const auto& recipient : message.recipients) {
    mapi::PropertyBag row;
    row.SetText(mapi::PR_DISPLAY_NAME, recipient->name);
    row.SetText(mapi::PR_EMAIL_ADDRESS, recipient->address);
    row.SetText(mapi::PR_ADDRTYPE, "SMTP");
    // Any type other than Cc or Bcc goes out as MAPI_TO.
    row.SetLong(mapi::PR_RECIPIENT_TYPE, recipient->type == RecipientCc    ? mapi::MAPI_CC
                                         : recipient->type == RecipientBcc ? mapi::MAPI_BCC
                                                                           : mapi::MAPI_TO);
    row.Set(mapi::StoredProp{mapi::PR_RESPONSIBILITY, 0, {}});
    out->AddRecipient(std::move(row));
  }
  for (const auto& attachment : message.attachments) {
    mapi::PropertyBag part;
    part.SetLong(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_VALUE);
    // An attachment without a display name is shown under its file name.
    part.SetText(mapi::PR_DISPLAY_NAME, attachment->displayName.empty() ? attachment->fileName
                                                                          : attachment->displayName);
    // Copies exactly `size` bytes from `data`, so `size` must not exceed that buffer.
    part.SetBinary(mapi::PR_ATTACH_DATA_BIN,
                   std::string(reinterpret_cast<const char*>(attachment->data.get()), attachment->size));
    out->AddAttachment(std::move(part));
  }
  return out;
}

std::unique_ptr<Message> DeliveredMessage(const mapi::Message& message) {
  auto out = std::make_unique<Message>();
  const mapi::PropertyBag& bag = message.Properties();
  out->subject = Text(bag, mapi::PR_SUBJECT);
  out->body = Text(bag, mapi::PR_BODY);
  out->sender.name = Text(bag, mapi::PR_SENDER_NAME);
  out->sender.address = Text(bag, mapi::PR_SENDER_EMAIL_ADDRESS);
  // Without a submit time the message keeps its default date.
  if (const mapi::StoredProp* sent = bag.Find(mapi::PR_CLIENT_SUBMIT_TIME)) out->date = UnixTime(sent->number);
  for (const mapi::PropertyBag& row : message.Recipients()) {
    const mapi::StoredProp* type = row.Find(mapi::PR_RECIPIENT_TYPE);
    // A row with no type, or an unknown one, becomes a To recipient, matching the default on the
    // submission side.
    auto recipient = std::make_unique<Recipient>(!type                         ? RecipientTo
                                                 : type->number == mapi::MAPI_CC  ? RecipientCc
                                                 : type->number == mapi::MAPI_BCC ? RecipientBcc
                                                                                  : RecipientTo);
    recipient->name = Text(row, mapi::PR_DISPLAY_NAME);
    recipient->address = Text(row, mapi::PR_EMAIL_ADDRESS);
    out->recipients.push_back(std::move(recipient));
  }
  for (const auto& [number, part] : message.Attachments()) {
    auto attachment = std::make_unique<Attachment>();
    attachment->fileName = Text(part, mapi::PR_ATTACH_FILENAME);
    attachment->displayName = Text(part, mapi::PR_DISPLAY_NAME);
    // The reverse fallback of SubmissionMessage: a part with no file name takes its display name.
    if (attachment->fileName.empty()) attachment->fileName = attachment->displayName;
    const std::string data = Text(part, mapi::PR_ATTACH_DATA_BIN);
    attachment->size = static_cast<std::uint32_t>(data.size());
    // The data is copied into a fresh buffer of exactly its length; an empty blob gives a
    // zero-length array and size 0.
    attachment->data = std::make_unique<std::uint8_t[]>(data.size());
    std::memcpy(attachment->data.get(), data.data(), data.size());
    out->attachments.push_back(std::move(attachment));
  }
  return out;
}

}  // namespace corvane::host
