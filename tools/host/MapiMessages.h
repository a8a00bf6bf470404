#pragma once

#include <memory>

#include "platform/mapi/MapiObjects.h"
#include "provider/message/Message.h"

// Between the host's messages and the messaging layer's: what a mail client
// would hand the provider for a submitted message, and what the provider
// wrote into a new message at delivery.
namespace corvane::host {

// A new message for SubmitMessage: subject, body, sender name, submit time;
// each recipient with its display name, address, type, address type "SMTP"
// and PR_RESPONSIBILITY false; each attachment by value with its data.
mapi::Ref<mapi::Message> SubmissionMessage(const Message& message);

// The message the provider filled: the ten message properties, the
// address entries and the attachments' data and names.
std::unique_ptr<Message> DeliveredMessage(const mapi::Message& message);

}  // namespace corvane::host
