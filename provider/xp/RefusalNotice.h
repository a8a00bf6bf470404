#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "provider/message/Message.h"
#include "provider/session/SessionOwner.h"

namespace corvane::xp {

// The delivery status notification (RFC 3464) that tells the sender of a
// message the mail server refused which recipients did not get it and what
// the server answered:
//
//   multipart/report; report-type=delivery-status
//     text/plain               readable: the refused addresses, the
//                              commands and the server's replies
//     message/delivery-status  one block per refused recipient
//     text/rfc822-headers      the refused message's header
//
// From "Corvane" with an empty sender address (the null reverse-path of RFC
// 5321), to the refused message's sender.
std::string RefusalNoticeText(const internet::RefusedMessage& refused, std::string_view server,
                              std::time_t now);

// The notice as a received message, ready for the incoming queue; null when
// none is due: the refused message is itself a notice (empty sender), which
// is never answered with another.
std::unique_ptr<Message> RefusalNotice(const internet::RefusedMessage& refused,
                                       std::string_view server, std::time_t now);

}  // namespace corvane::xp
