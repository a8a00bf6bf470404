#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "provider/mime/Encoders.h"
#include "provider/message/Message.h"

// The two ways of carrying attachments in a message text: MIME parts
// (MIMECoder) and uuencode blocks (UUCoder). Both coders are stateless; the
// sessions may keep one of each or make them on the spot.
namespace corvane::internet {

using AttachmentList = std::list<std::unique_ptr<Attachment>>;

// Bounds on what one received text may make the reader do. Reaching a bound
// is never silent: the reader notes a warning, and the kind of warning says
// what became of the input beyond it.
struct ReadLimits {
  std::size_t maxDepth = 16;       // multiparts inside multiparts
  std::size_t maxParts = 10000;    // MIME parts and uuencode blocks of one text
  std::size_t maxWarnings = 100;   // warnings kept; later ones are dropped
};

// What the reader noticed about a damaged or unusual text. The offset is a
// byte position in the text given to the coder that noticed it.
enum class ReadWarningKind {
  NoBoundary,           // a multipart without a boundary parameter: read as one part
  BoundaryNotFound,     // a multipart whose boundary never occurs: read as one part
  MissingCloseDelimiter,  // a multipart that is not closed: its last part runs to the end
  DepthLimit,           // multiparts nested deeper than maxDepth: the inner one is one part
  PartLimit,            // more than maxParts parts: the rest of the multipart is dropped
  UnendedUuencode,      // a uuencode block without its end line: decoded to the end of the text
  UnknownCharset,       // a text part in a charset the system cannot convert: kept as bytes
  UnknownTransferEncoding,  // a transfer encoding other than 7bit, 8bit, binary,
                            // quoted-printable, base64 and uuencode: kept as it stands
};

// Short English name of a warning kind ("no-boundary", ...), for diagnostics.
std::string_view WarningName(ReadWarningKind kind);

struct ReadWarning {
  ReadWarningKind kind;
  std::size_t offset;
};

// The limits in force and the warnings collected while reading one text.
class ReadLog {
 public:
  explicit ReadLog(ReadLimits limits = {}) : limits_(limits) {}

  const ReadLimits& Limits() const { return limits_; }
  void Warn(ReadWarningKind kind, std::size_t offset);
  const std::vector<ReadWarning>& Warnings() const { return warnings_; }

  // Counts one more part or block; false once the part limit is reached.
  bool TakePart();

 private:
  ReadLimits limits_;
  std::vector<ReadWarning> warnings_;
  std::size_t parts_ = 0;
};

struct EncodeResult {
  std::string text;
  // Attachments left out because they hold no data and their file could not
  // be read; in list order. Pointers into the caller's list.
  std::vector<const Attachment*> omitted;
};

class ContentCoder {
 public:
  virtual ~ContentCoder() = default;

  // `messageText` is the header block, an empty line and the body (see
  // MessageText.h); the result is the text to send before dot-stuffing.
  virtual EncodeResult Encode(std::string_view messageText,
                              const AttachmentList& attachments) const = 0;

  // Reads `text`, appends the attachments found to `attachments` and returns
  // the body.
  virtual std::string Decode(std::string_view text, AttachmentList& attachments,
                             ReadLog& log) const = 0;
};

// The content of an attachment: its data when it holds some, otherwise the
// whole file named by its `fileName`. An attachment without data whose name
// is not an absolute path is an empty file, never a name looked up in the
// working folder. Empty optional when the file cannot be read.
class AttachmentContent {
 public:
  static std::optional<AttachmentContent> Of(const Attachment& attachment);

  AttachmentContent(AttachmentContent&&) = default;
  AttachmentContent& operator=(AttachmentContent&&) = default;
  AttachmentContent(const AttachmentContent&) = delete;
  AttachmentContent& operator=(const AttachmentContent&) = delete;

  std::span<const std::uint8_t> Bytes() const { return view_; }

 private:
  AttachmentContent() = default;

  std::vector<std::uint8_t> fileData_;  // the file's bytes, when read from disk
  std::span<const std::uint8_t> view_;
};

// A received attachment named `name` (as both file and display name) that
// takes over `bytes`; a buffer much larger than its content is first copied
// to one of the right size. Sizes beyond 32 bits are cut, as the model counts
// in 32 bits.
std::unique_ptr<Attachment> MakeAttachment(const std::string& name, OwnedBytes bytes);

}  // namespace corvane::internet
