#pragma once

#include <string>
#include <string_view>

#include "provider/message/Message.h"

namespace corvane::xp {

// The name of `message` in the trail: a digest of its date, sender and
// subject, the same wherever the message is (a database row, a queue, the
// storage file), since the model keeps no Message-ID.
std::string TrailKey(const Message& message);

// Logs one step of `message`'s road (platform/log Trail).
void TrailStep(const Message& message, std::string_view step, std::string_view detail = {});

// The addresses of `message`'s recipients, joined by ", ".
std::string RecipientList(const Message& message);

}  // namespace corvane::xp
