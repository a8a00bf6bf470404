#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QJsonObject>

#include "provider/mime/ContentCoder.h"
#include "provider/message/Message.h"

// The JSON form of a message used by "corvane mime": one object with
//   sender      {"name", "address"}
//   recipients  [{"name", "address", "type"}]   type: 1 To, 2 cc, 3 Bcc
//   date        ISO 8601 local time with its offset (written only)
//   subject, body
//   attachments [{"fileName", "displayName", "size", "sha256"}] when written;
//               [{"fileName", "displayName", "path" | "data"}] when read,
//               "data" in base64, "path" naming a file to attach by reference
//   warnings    [{"kind", "offset"}] (written only)
namespace corvane::tools {

QJsonObject MessageToJson(const Message& message, const std::vector<internet::ReadWarning>& warnings);

// A message from its JSON form; null and `error` set when an attachment has
// neither path nor data.
std::unique_ptr<Message> MessageFromJson(const QJsonObject& object, std::string& error);

}  // namespace corvane::tools
