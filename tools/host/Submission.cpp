/*
 * Writes and reads outbox files. OutboxText puts sender and recipient envelope lines in front of
 * the message text, after WithoutFields has removed any such fields from the text's header.
 * ReadOutboxText parses the message, then rebuilds its recipient list from those leading lines.
 * kRoles maps recipient types to "to", "cc" and "bcc" in both directions. IsSafeAddress rejects
 * addresses that hold characters unfit for a one-line envelope field.
 */
#include "tools/host/Submission.h"

#include <algorithm>

#include "provider/mime/HeaderFields.h"

namespace corvane::host {
namespace {

constexpr std::string_view kSenderField = "X-Corvane-Sender";
constexpr std::string_view kRecipientField = "X-Corvane-Recipient";

struct RoleName {
  std::int32_t type;
  std::string_view name;
};
constexpr RoleName kRoles[] = {{RecipientTo, "to"}, {RecipientCc, "cc"}, {RecipientBcc, "bcc"}};

// An unknown type is written as "to", the same default the reader uses.
std::string_view RoleNameOf(std::int32_t type) {
  for (const RoleName& role : kRoles)
    if (role.type == type) return role.name;
  return "to";
}

bool IsEnvelopeField(std::string_view name) {
  return internet::EqualsIgnoreCase(name, kSenderField) || internet::EqualsIgnoreCase(name, kRecipientField);
}

// The end of the line that holds `position`, its line feed included.
std::size_t LineEnd(std::string_view text, std::size_t position) {
  const std::size_t lf = text.find('\n', position);
  return lf == std::string_view::npos ? text.size() : lf + 1;
}

}  // namespace

// Rejects an empty address and any byte at or below space (controls, blanks, line ends), DEL, '<'
// or '>'; bytes above 0x7f pass.
bool IsSafeAddress(std::string_view address) {
  if (address.empty()) return false;
  return std::none_of(address.begin(), address.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 0x7f || c == '<' || c == '>';
  });
}

std::string WithoutFields(std::string_view text, std::initializer_list<std::string_view> names) {
  auto named = [&](std::string_view name) {
    return std::any_of(names.begin(), names.end(),
                       [&](std::string_view wanted) { return internet::EqualsIgnoreCase(name, wanted); });
  };
  const internet::HeaderFields fields(text);
  const std::string_view header = text.substr(0, fields.BodyStart());
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  // Walks the header lines between HeaderStart and BodyStart. A named field is cut together with
  // its continuation lines (those starting with space or tab), and everything between cut fields,
  // including the body, is copied unchanged.
  for (std::size_t line = fields.HeaderStart(); line < header.size();) {
    std::size_t end = LineEnd(header, line);
    const std::size_t colon = header.find(':', line);
    // `colon < end` keeps the colon on this line; a line with no colon has npos and never matches.
    if (colon < end && named(header.substr(line, colon - line))) {
      while (end < header.size() && (header[end] == ' ' || header[end] == '\t')) end = LineEnd(header, end);
      out.append(text.substr(copied, line - copied));
      copied = end;
    }
    line = end;
  }
  out.append(text.substr(copied));
  return out;
}

std::string OutboxText(const Envelope& envelope, std::string_view text) {
  std::string out;
  // Reserves about 64 bytes for each envelope line on top of the text.
  out.reserve(text.size() + 64 * (envelope.recipients.size() + 1));
  // No sender line is written when the sender is empty.
  if (!envelope.sender.empty()) out.append(kSenderField).append(": ").append(envelope.sender).append("\n");
  for (const auto& [type, address] : envelope.recipients)
    out.append(kRecipientField).append(": ").append(RoleNameOf(type)).append(" ").append(address).append("\n");
  out.append(WithoutFields(text, {kSenderField, kRecipientField}));
  return out;
}

internet::ReadResult ReadOutboxText(std::string_view fileText) {
  internet::ReadResult result = internet::ReadPop3Text(fileText);
  Message& message = *result.message;
  // The envelope lines lead the file; the reader ignored them.
  std::list<std::unique_ptr<Recipient>> envelope;
  for (std::size_t line = 0; line < fileText.size();) {
    const std::size_t end = LineEnd(fileText, line);
    std::string_view text = fileText.substr(line, end - line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    const std::size_t colon = text.find(':');
    // Scanning stops at the first line that is not an envelope field, so only envelope lines at
    // the very start of the file count; a sender line is passed over.
    if (colon == std::string_view::npos || !IsEnvelopeField(text.substr(0, colon))) break;
    if (internet::EqualsIgnoreCase(text.substr(0, colon), kRecipientField)) {
      std::string_view value = text.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      const std::size_t blank = value.find(' ');
      // A recipient value with no blank after its role is dropped; "cc ADDR" gives role "cc" and
      // address "ADDR".
      if (blank != std::string_view::npos) {
        const std::string_view role = value.substr(0, blank);
        auto recipient = std::make_unique<Recipient>(RecipientTo);
        // Roles match case-insensitively; an unknown role keeps To.
        for (const RoleName& known : kRoles)
          if (internet::EqualsIgnoreCase(role, known.name)) recipient->type = known.type;
        recipient->address = std::string(value.substr(blank + 1));
        // The name defaults to the address, then takes the non-empty display name of a header
        // recipient with the same address, the last such one winning.
        recipient->name = recipient->address;
        for (const auto& named : message.recipients)
          if (internet::EqualsIgnoreCase(named->address, recipient->address) && !named->name.empty())
            recipient->name = named->name;
        envelope.push_back(std::move(recipient));
      }
    }
    line = end;
  }
  // Envelope recipients replace the header's, which keeps Bcc recipients; without any envelope
  // recipients the header's list stands.
  if (!envelope.empty()) message.recipients = std::move(envelope);
  return result;
}

}  // namespace corvane::host
