/*
 * Reads and writes messages, recipients and attachments through the archive, and answers two
 * queries: whether an address belongs to the current workgroup, and an attachment's base file
 * name. Each Serialize starts with a version word that loading reads and discards, then handles
 * its fields in a fixed order. Message follows its own fields with the embedded sender, which has
 * no object tag, and then the recipient and attachment lists, which SerializeList tags.
 * SerializeMessageList handles a whole queue.
 */
#include "provider/message/Message.h"

#include <filesystem>
#include <system_error>

#include "db/Workgroup.h"
#include "provider/message/Archive.h"

namespace corvane {
namespace {

// Version words written in front of each object; loading skips them.
constexpr std::uint32_t kAttachmentVersion = 1;
constexpr std::uint32_t kRecipientVersion = 2;
constexpr std::uint32_t kMessageVersion = 2;

// Folds ASCII only, independent of locale; other bytes, including UTF-8 sequences, compare
// exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace

bool Recipient::IsLocal() const {
  const db::Workgroup* workgroup = db::Workgroup::Current();
  if (!workgroup) return false;
  const std::string_view domain = workgroup->Address;
  // "@" + domain at the least: a member with an empty mailbox has that
  // address too.
  if (address.size() < domain.size() + 1) return false;
  // Example: domain "corp" and address "ann@Corp" give tail 4; address[3] is '@' and "Corp"
  // matches ignoring case. The size check above keeps tail at least 1.
  const std::size_t tail = address.size() - domain.size();
  return address[tail - 1] == '@' && EqualsNoCase(std::string_view(address).substr(tail), domain);
}

void Recipient::Serialize(Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteU32(kRecipientVersion);
    ar.WriteString(name);
    ar.WriteString(address);
    ar.WriteI32(type);
  } else {
    // The version word is skipped without being checked.
    ar.ReadU32();
    name = ar.ReadString();
    address = ar.ReadString();
    type = ar.ReadI32();
  }
}

std::string Attachment::GetBaseName() const {
  if (fileName.empty()) return {};
  std::error_code error;
  // Relative names are resolved against the current directory; if that fails the result is empty,
  // not a partial name.
  std::filesystem::path full = std::filesystem::absolute(fileName, error);
  if (error) return {};
  const std::string path = full.lexically_normal().string();
  // Both separators count, whichever platform runs this.
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

void Attachment::Serialize(Archive& ar) {
  if (ar.IsStoring()) {
    // WriteBytes reads `size` bytes from data, so data may be null only when size is 0.
    if (size != 0 && !data)
      ar.Fail(ArchiveException::Cause::WriteFailed,
              "attachment '" + displayName + "' has a size but no data");
    ar.WriteU32(kAttachmentVersion);
    ar.WriteString(fileName);
    ar.WriteString(displayName);
    ar.WriteU32(size);
    ar.WriteBytes({data.get(), size});
  } else {
    ar.ReadU32();
    fileName = ar.ReadString();
    displayName = ar.ReadString();
    const std::uint32_t length = ar.ReadU32();
    // Checked before allocating, so a damaged length cannot request more memory than the input
    // could fill.
    ar.Require(length, "attachment data");
    data.reset();
    size = 0;
    if (length != 0) {
      // Left uninitialized, since ReadBytes overwrites every byte or throws.
      data = std::make_unique_for_overwrite<std::uint8_t[]>(length);
      ar.ReadBytes({data.get(), length});
      size = length;
    }
    // Derived, not stored: an empty attachment with an absolute file name reads back as a
    // local-file reference.
    refersToLocalFile = length == 0 && std::filesystem::path(fileName).is_absolute();
  }
}

Message::~Message() {
  // Clearing recipients first enforces the documented order; by default members are destroyed in
  // reverse order, which would destroy attachments first.
  recipients.clear();
  attachments.clear();
}

void Message::Serialize(Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteU32(kMessageVersion);
    ar.WriteTime(date);
    ar.WriteString(subject);
    ar.WriteString(body);
  } else {
    ar.ReadU32();
    date = ar.ReadTime();
    subject = ar.ReadString();
    body = ar.ReadString();
  }
  // The sender is embedded directly, with no object tag and no index, in both directions.
  sender.Serialize(ar);
  ar.SerializeList(recipients);
  ar.SerializeList(attachments);
}

void SerializeMessageList(Archive& ar, MessageList& list) { ar.SerializeList(list); }

}  // namespace corvane
