/*
 * Implements the helpers behind the coders: names for reader warnings, the warning and part
 * counters of ReadLog, loading an attachment's bytes from memory or from its file, and building a
 * received attachment from decoded bytes. ReadLog caps how many warnings it keeps and how many
 * parts it grants, so a coder calls TakePart before each part or block and Warn for each anomaly
 * it meets. AttachmentContent either borrows the attachment's own buffer or owns the whole file it
 * read.
 */
#include "provider/mime/ContentCoder.h"

#include <filesystem>
#include <cstring>
#include <fstream>
#include <limits>

namespace corvane::internet {

std::string_view WarningName(ReadWarningKind kind) {
  switch (kind) {
    case ReadWarningKind::NoBoundary: return "no-boundary";
    case ReadWarningKind::BoundaryNotFound: return "boundary-not-found";
    case ReadWarningKind::MissingCloseDelimiter: return "missing-close-delimiter";
    case ReadWarningKind::DepthLimit: return "depth-limit";
    case ReadWarningKind::PartLimit: return "part-limit";
    case ReadWarningKind::UnendedUuencode: return "unended-uuencode";
    case ReadWarningKind::UnknownCharset: return "unknown-charset";
    case ReadWarningKind::UnknownTransferEncoding: return "unknown-transfer-encoding";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each named
  // kind.
  return "unknown";
}

void ReadLog::Warn(ReadWarningKind kind, std::size_t offset) {
  // Once maxWarnings are kept, later warnings are dropped: with the default 100, the 101st call
  // changes nothing.
  if (warnings_.size() < limits_.maxWarnings) warnings_.push_back({kind, offset});
}

bool ReadLog::TakePart() {
  // With maxParts 10000, calls 1 to 10000 return true; every later call returns false and the
  // count stays at 10000.
  if (parts_ >= limits_.maxParts) return false;
  ++parts_;
  return true;
}

std::optional<AttachmentContent> AttachmentContent::Of(const Attachment& attachment) {
  AttachmentContent content;
  if (attachment.data != nullptr) {
    // The view borrows the attachment's buffer, so this content must not outlive the attachment.
    content.view_ = {attachment.data.get(), attachment.size};
    return content;
  }
  // Without the mark it is content held by value, empty: never a file.
  if (!attachment.refersToLocalFile) return content;
  const std::filesystem::path path(attachment.fileName);
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The size comes from seeking to the end; a negative tellg means the stream could not report a
  // position.
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size < 0) return std::nullopt;
  file.seekg(0, std::ios::beg);
  content.fileData_.resize(static_cast<std::size_t>(size));
  if (size > 0 && !file.read(reinterpret_cast<char*>(content.fileData_.data()), size)) return std::nullopt;
  // The view is set only after the resize and the read, so it spans the vector's final storage.
  content.view_ = content.fileData_;
  return content;
}

std::unique_ptr<Attachment> MakeAttachment(const std::string& name, OwnedBytes bytes) {
  // A sender's name is only a name: no folders, no drive letter.
  const std::size_t separator = name.find_last_of("/\\");
  // Only the part after the last slash or backslash is kept: "a/b\c.txt" becomes "c.txt".
  std::string base = separator == std::string::npos ? name : name.substr(separator + 1);
  // A drive prefix left after that cut is removed, so "C:x.txt" becomes "x.txt".
  if (base.size() >= 2 && base[1] == ':') base.erase(0, 2);
  // A bare "." or ".." would name a folder, so the name becomes empty.
  if (base == "." || base == "..") base.clear();
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = base;
  attachment->displayName = base;
  // Sizes above the 32-bit maximum are cut to it, and only that many bytes are kept.
  const std::size_t size = std::min<std::size_t>(bytes.size, std::numeric_limits<std::uint32_t>::max());
  if (size > 0) {
    // The copy is made only when the slack exceeds an eighth of the content plus 4096: size 8000
    // in capacity 10000 keeps its buffer (2000 is not above 5096), while size 8000 in capacity
    // 20000 is copied (12000 is above 5096).
    if (bytes.capacity - size > size / 8 + 4096) {
      auto exact = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      std::memcpy(exact.get(), bytes.data.get(), size);
      bytes.data = std::move(exact);
    }
    // For size 0 no buffer is handed over; the decoded one is freed with `bytes`.
    attachment->data = std::move(bytes.data);
  }
  attachment->size = static_cast<std::uint32_t>(size);
  return attachment;
}

}  // namespace corvane::internet
