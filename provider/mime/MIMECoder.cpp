#include "provider/mime/MIMECoder.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/strings/Strings.h"
#include "provider/mime/Charset.h"
#include "provider/mime/Encoders.h"
#include "provider/mime/HeaderFields.h"
#include "provider/mime/HtmlText.h"
#include "provider/mime/MimeFields.h"
#include "provider/mime/TextRoutines.h"

namespace corvane::internet {
namespace {

using strings::Text;

// ---- composing ---------------------------------------------------------------

// The boundary: the base text with "_1" appended while it occurs in `text`.
std::string ChooseBoundary(std::string_view text) {
  std::string boundary(Text(strings::IDS_MIME_BOUNDARY));
  while (text.find(boundary) != std::string_view::npos) boundary += "_1";
  return boundary;
}

// The attachment's name as a quoted parameter value: RFC 2047 words when it
// is not ASCII; quotes and backslashes escaped.
std::string QuotedName(std::string_view name) {
  const std::string value = EncodeHeaderValue(name);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

struct Included {
  const Attachment* attachment;
  AttachmentContent content;
};

// ---- reading -----------------------------------------------------------------

struct Part {
  std::size_t offset;  // in the whole text
  std::string_view text;
};

struct SplitResult {
  std::vector<Part> parts;
  bool closed = false;
};

// Splits a multipart body at its delimiter lines ("--" boundary, optional
// "--" for the last one, optional blanks, then the line end). The line break
// in front of a delimiter belongs to it, not to the part before.
SplitResult SplitMultipart(std::string_view body, std::size_t offset, std::string_view boundary) {
  SplitResult result;
  const std::string delimiter = "--" + std::string(boundary);
  const std::string needle = "\n" + delimiter;
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());

  // Whether a delimiter line starts at `pos`; sets its end and kind.
  auto delimiterLine = [&](std::size_t pos, std::size_t& lineEnd, bool& close) {
    if (body.compare(pos, delimiter.size(), delimiter) != 0) return false;
    std::size_t i = pos + delimiter.size();
    close = body.compare(i, 2, "--") == 0;
    if (close) i += 2;
    while (i < body.size() && (body[i] == ' ' || body[i] == '\t')) ++i;
    if (i == body.size()) {
      lineEnd = i;
    } else if (body[i] == '\n') {
      lineEnd = i + 1;
    } else if (body[i] == '\r' && i + 1 < body.size() && body[i + 1] == '\n') {
      lineEnd = i + 2;
    } else {
      return false;
    }
    return true;
  };

  bool inPart = false;
  std::size_t partStart = 0;
  std::size_t search = 0;  // always the start of a line
  while (search <= body.size()) {
    std::size_t delimiterStart = std::string_view::npos;
    std::size_t contentEnd = 0;
    std::size_t lineEnd = 0;
    bool close = false;
    if (delimiterLine(search, lineEnd, close)) {
      delimiterStart = search;
      contentEnd = search;
    } else {
      auto from = body.begin() + static_cast<std::ptrdiff_t>(search);
      while (true) {
        const auto it = std::search(from, body.end(), searcher);
        if (it == body.end()) break;
        const auto lf = static_cast<std::size_t>(it - body.begin());
        if (delimiterLine(lf + 1, lineEnd, close)) {
          delimiterStart = lf + 1;
          contentEnd = (lf > search && body[lf - 1] == '\r') ? lf - 1 : lf;
          break;
        }
        from = it + 1;
      }
    }
    if (delimiterStart == std::string_view::npos) break;
    if (inPart) result.parts.push_back({offset + partStart, body.substr(partStart, contentEnd - partStart)});
    inPart = true;
    partStart = lineEnd;
    search = lineEnd;
    if (close) {
      result.closed = true;
      return result;
    }
    if (lineEnd == body.size()) break;
  }
  if (inPart) result.parts.push_back({offset + partStart, body.substr(partStart)});
  return result;
}

enum class LeafKind { Plain, Html, Attachment };

struct Leaf {
  LeafKind kind;
  std::string_view header;  // raw header lines, for the name line of older texts
  std::string_view body;
  std::size_t bodyOffset;
  ParameterizedValue type;
  ParameterizedValue disposition;
  TransferEncoding encoding;
};

ParameterizedValue FieldValue(const HeaderFields& header, std::string_view name) {
  const HeaderFields::Field* field = header.Find(name);
  return field == nullptr ? ParameterizedValue{} : ParameterizedValue(Unfold(field->value));
}

// The disposition of an entity: of several Content-Disposition fields, the
// first that says "attachment" (a sender that adds one means it), else the
// first.
ParameterizedValue DispositionOf(const HeaderFields& header) {
  std::optional<ParameterizedValue> first;
  for (const HeaderFields::Field& field : header.Fields()) {
    if (!EqualsIgnoreCase(field.name, "Content-Disposition")) continue;
    ParameterizedValue value(Unfold(field.value));
    if (value.Value() == "attachment") return value;
    if (!first) first = std::move(value);
  }
  return first.value_or(ParameterizedValue{});
}

// The content type of an entity; `fallback` when it has none or an invalid one.
ParameterizedValue ContentTypeOf(const HeaderFields& header, std::string_view fallback) {
  ParameterizedValue type = FieldValue(header, "Content-Type");
  if (type.Type().empty() || type.Subtype().empty()) return ParameterizedValue(fallback);
  return type;
}

// Walks a MIME tree and collects its leaves in order.
class MimeWalker {
 public:
  explicit MimeWalker(ReadLog& log) : log_(log) {}

  void Walk(std::string_view entity, std::size_t offset, std::size_t depth,
            std::string_view defaultType, bool top) {
    const HeaderFields header(entity, top);
    const ParameterizedValue type = ContentTypeOf(header, defaultType);
    const std::string_view body = entity.substr(header.BodyStart());
    const std::size_t bodyOffset = offset + header.BodyStart();
    if (type.Type() == "multipart") {
      const std::string boundary = type.Param("boundary");
      if (boundary.empty()) {
        log_.Warn(ReadWarningKind::NoBoundary, offset);
        AddLeaf(header, entity, body, bodyOffset, ParameterizedValue("text/plain"));
        return;
      }
      if (depth >= log_.Limits().maxDepth) {
        log_.Warn(ReadWarningKind::DepthLimit, offset);
        AddLeaf(header, entity, body, bodyOffset, type);
        return;
      }
      WalkMultipart(type, boundary, body, bodyOffset, depth);
      return;
    }
    AddLeaf(header, entity, body, bodyOffset, type);
  }

  std::vector<Leaf>& Leaves() { return leaves_; }

 private:
  void WalkMultipart(const ParameterizedValue& type, std::string_view boundary,
                     std::string_view body, std::size_t bodyOffset, std::size_t depth) {
    SplitResult split = SplitMultipart(body, bodyOffset, boundary);
    if (split.parts.empty()) {
      // Not one delimiter: the text is read as one part rather than lost.
      log_.Warn(ReadWarningKind::BoundaryNotFound, bodyOffset);
      AddLeaf(HeaderFields({}), {}, body, bodyOffset, ParameterizedValue("text/plain"));
      return;
    }
    if (!split.closed) log_.Warn(ReadWarningKind::MissingCloseDelimiter, bodyOffset + body.size());
    const std::string_view childDefault = type.Subtype() == "digest" ? "message/rfc822" : "text/plain";
    std::vector<Part> parts;
    for (const Part& part : split.parts) {
      if (!log_.TakePart()) {
        log_.Warn(ReadWarningKind::PartLimit, part.offset);
        break;
      }
      parts.push_back(part);
    }
    if (type.Subtype() == "alternative" && !parts.empty()) {
      const Part& chosen = parts[ChooseAlternative(parts, childDefault)];
      Walk(chosen.text, chosen.offset, depth + 1, childDefault, false);
      return;
    }
    for (const Part& part : parts) Walk(part.text, part.offset, depth + 1, childDefault, false);
  }

  // Of the alternatives, the plain text one; else the HTML one; else the
  // last (the most faithful, by the order multipart/alternative prescribes).
  static std::size_t ChooseAlternative(const std::vector<Part>& parts, std::string_view childDefault) {
    std::size_t html = parts.size();
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const HeaderFields header(parts[i].text);
      const ParameterizedValue type = ContentTypeOf(header, childDefault);
      if (DispositionOf(header).Value() == "attachment") continue;
      if (type.Value() == "text/plain") return i;
      if (type.Value() == "text/html" && html == parts.size()) html = i;
    }
    return html < parts.size() ? html : parts.size() - 1;
  }

  void AddLeaf(const HeaderFields& header, std::string_view entity, std::string_view body,
               std::size_t bodyOffset, ParameterizedValue type) {
    Leaf leaf{LeafKind::Attachment,
              entity.substr(header.HeaderStart(), header.BodyStart() - header.HeaderStart()),
              body,
              bodyOffset,
              std::move(type),
              DispositionOf(header),
              TransferEncoding::Identity};
    const HeaderFields::Field* encoding = header.Find("Content-Transfer-Encoding");
    if (encoding != nullptr) {
      leaf.encoding = ParseTransferEncoding(Unfold(encoding->value));
      if (leaf.encoding == TransferEncoding::Unknown)
        log_.Warn(ReadWarningKind::UnknownTransferEncoding, bodyOffset);
    }
    // A text part with a file name is a file the sender attached.
    const bool named = !leaf.disposition.Param("filename").empty() || !leaf.type.Param("name").empty();
    if (leaf.disposition.Value() != "attachment" && !named && leaf.type.Type() == "text") {
      if (leaf.type.Subtype() == "plain") leaf.kind = LeafKind::Plain;
      else if (leaf.type.Subtype() == "html") leaf.kind = LeafKind::Html;
    }
    leaves_.push_back(std::move(leaf));
  }

  ReadLog& log_;
  std::vector<Leaf> leaves_;
};

// Runs a step/finish decoder over `text` into a buffer of `capacity`.
template <typename Decoder>
OwnedBytes Decoded(std::string_view text, std::size_t capacity) {
  OwnedBytes out = OwnedBytes::Allocate(capacity);
  Decoder decoder;
  out.size = decoder.Step(text, out.data.get(), capacity);
  out.size += decoder.Finish(out.data.get() + out.size, capacity - out.size);
  return out;
}

// The bytes of a leaf's body with its transfer encoding undone.
OwnedBytes DecodedBytes(const Leaf& leaf) {
  switch (leaf.encoding) {
    case TransferEncoding::QuotedPrintable:
      return Decoded<QuotedPrintableDecoder>(leaf.body, leaf.body.size());
    case TransferEncoding::Base64:
      return Decoded<Base64Decoder>(leaf.body, leaf.body.size() / 4 * 3 + 3);
    case TransferEncoding::Uuencode: {
      const std::size_t begin = leaf.body.starts_with("begin ") ? 0 : leaf.body.find("\nbegin ");
      if (begin != std::string_view::npos) return UudecodeBlock(leaf.body.substr(begin == 0 ? 0 : begin + 1)).data;
      break;
    }
    case TransferEncoding::Identity:
    case TransferEncoding::Unknown:
      break;
  }
  OwnedBytes raw = OwnedBytes::Allocate(leaf.body.size());
  std::memcpy(raw.data.get(), leaf.body.data(), leaf.body.size());
  raw.size = leaf.body.size();
  return raw;
}

std::string DecodedText(const Leaf& leaf, ReadLog& log) {
  const OwnedBytes bytes = DecodedBytes(leaf);
  const std::string_view view(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  // A base64 or 8-bit text part may carry bare LF line ends.
  if (auto text = ToUtf8(view, leaf.type.Param("charset")))
    return HasBareLineFeed(*text) ? WithCrLf(*text) : std::move(*text);
  log.Warn(ReadWarningKind::UnknownCharset, leaf.bodyOffset);
  return WithCrLf(ValidUtf8(view));
}

// The attachment's name: filename= of the disposition, name= of the type, or
// the name line that older texts of ours put under "access-type=local-file;".
std::string AttachmentName(const Leaf& leaf) {
  std::string name = leaf.disposition.Param("filename");
  if (name.empty()) name = leaf.type.Param("name");
  if (!name.empty()) return name;
  const std::size_t access = leaf.header.find(Text(strings::IDS_MIME_ACCESS_TYPE));
  if (access == std::string_view::npos) return {};
  const std::size_t start = FindIgnoreCase(leaf.header, "name=\"", access);
  if (start == std::string_view::npos) return {};
  const std::size_t end = leaf.header.find('"', start + 6);
  if (end == std::string_view::npos) return {};
  return ValidUtf8(leaf.header.substr(start + 6, end - start - 6));
}

}  // namespace

EncodeResult MIMECoder::Encode(std::string_view messageText, const AttachmentList& attachments) const {
  // The header part runs through the Bcc line, which the header block always
  // writes last; the body part starts with the empty line behind it.
  std::size_t split = std::string_view::npos;
  const std::size_t bcc = messageText.find("\r\nBcc: ");
  if (bcc != std::string_view::npos) {
    const std::size_t lineEnd = messageText.find("\r\n", bcc + 2);
    if (lineEnd != std::string_view::npos) split = lineEnd + 2;
  }
  if (split == std::string_view::npos) {
    const std::size_t empty = messageText.find("\r\n\r\n");
    split = empty == std::string_view::npos ? messageText.size() : empty + 2;
  }
  const std::string_view headerPart = messageText.substr(0, split);
  const std::string_view bodyPart = messageText.substr(split);
  const bool ascii = IsAscii(bodyPart);
  // Bodies that cannot travel as they are go quoted-printable, behind the
  // empty line that starts the body part.
  const bool quoted = !TravelsRaw(bodyPart, eightBit_);
  const bool eightBit = !ascii && !quoted;
  std::string quotedBody;
  if (quoted) {
    const std::size_t blank = bodyPart.rfind("\r\n", 0) == 0 ? 2 : 0;
    quotedBody = std::string(bodyPart.substr(0, blank)) + QuotedPrintableText(bodyPart.substr(blank));
  }
  const std::string_view body = quoted ? std::string_view(quotedBody) : bodyPart;

  EncodeResult result;
  std::vector<Included> included;
  std::size_t contentSize = 0;
  for (const auto& attachment : attachments) {
    auto content = AttachmentContent::Of(*attachment);
    if (!content) {
      result.omitted.push_back(attachment.get());
      continue;
    }
    contentSize += QuotedPrintableEncoder::MaxOutputSize(content->Bytes().size()) + 256;
    included.push_back({attachment.get(), std::move(*content)});
  }

  std::string& out = result.text;
  out.reserve(messageText.size() + contentSize + 512);
  out += headerPart;
  out += Text(strings::IDS_MIME_VERSION_LINE);
  const std::string_view charset =
      Text(ascii ? strings::IDS_MIME_CHARSET_ASCII : strings::IDS_MIME_CHARSET_UTF8);
  const std::string_view encoding =
      Text(quoted ? strings::IDS_MIME_ENCODING_QP
                  : eightBit ? strings::IDS_MIME_ENCODING_8BIT : strings::IDS_MIME_ENCODING_7BIT);
  // The plain-text type line with its charset, and the encoding line.
  const auto appendTextHeader = [&] {
    out += Text(strings::IDS_MIME_TEXT_TYPE);
    out += "; ";
    out += charset;
    out += "\r\n";
    out += encoding;
  };
  if (included.empty()) {
    appendTextHeader();
    out += body;
    return result;
  }

  const std::string boundary = ChooseBoundary(messageText);
  const std::string delimiter = "--" + boundary;
  out += Text(strings::IDS_MIME_MULTIPART_TYPE);
  // The boundary is a parameter of the Content-Type field, so its line is a
  // continuation line and begins with a tab.
  out += ";\r\n\tboundary=";
  out += boundary;
  out += "\r\n";
  // A multipart is 7bit or 8bit as a whole (RFC 2045 6.4).
  out += Text(eightBit ? strings::IDS_MIME_ENCODING_8BIT : strings::IDS_MIME_ENCODING_7BIT);
  out += "\r\n";
  out += delimiter;
  out += "\r\n";
  if (!ascii || quoted) {
    // Such a body declares its charset and encoding in part header lines
    // of its own.
    appendTextHeader();
  }
  out += body;
  out += "\r\n";
  out += delimiter;
  for (std::size_t i = 0; i < included.size(); ++i) {
    out += Text(strings::IDS_MIME_ATTACHMENT_TYPE);
    // The name lines are parameters of the Content-type field: continuation
    // lines in front of the encoding line.
    out += ";\r\n\t";
    out += Text(strings::IDS_MIME_ACCESS_TYPE);
    out += "\r\n\tname=";
    out += QuotedName(included[i].attachment->GetBaseName());
    out += Text(strings::IDS_MIME_ATTACHMENT_ENCODING);
    out += "\r\n";
    QuotedPrintableEncoder encoder;
    encoder.Step(included[i].content.Bytes(), out);
    encoder.Finish(out);
    out += delimiter;
    if (i + 1 == included.size()) out += "--";
  }
  return result;
}

bool MIMECoder::IsMime(std::string_view text) {
  const HeaderFields header(text, true);
  return header.Find("MIME-Version") != nullptr || header.Find("Content-Type") != nullptr;
}

std::string MIMECoder::Decode(std::string_view text, AttachmentList& attachments, ReadLog& log) const {
  if (!IsMime(text)) return ValidUtf8(text.substr(HeaderFields(text, true).BodyStart()));

  MimeWalker walker(log);
  walker.Walk(text, 0, 0, "text/plain", true);
  std::vector<Leaf>& leaves = walker.Leaves();
  const bool hasPlain = std::any_of(leaves.begin(), leaves.end(),
                                    [](const Leaf& leaf) { return leaf.kind == LeafKind::Plain; });
  std::string result;
  bool htmlTaken = false;
  for (const Leaf& leaf : leaves) {
    switch (leaf.kind) {
      case LeafKind::Plain:
        // Further plain parts (a list footer, text between pictures) join
        // the body rather than become nameless attachments.
        if (!result.empty() && result.back() != '\n') result += "\r\n";
        result += DecodedText(leaf, log);
        break;
      case LeafKind::Html:
        if (!hasPlain && !htmlTaken) {
          result = HtmlToText(DecodedText(leaf, log));
          htmlTaken = true;
          break;
        }
        attachments.push_back(MakeAttachment(AttachmentName(leaf), DecodedBytes(leaf)));
        break;
      case LeafKind::Attachment:
        attachments.push_back(MakeAttachment(AttachmentName(leaf), DecodedBytes(leaf)));
        break;
    }
  }
  return result;
}

}  // namespace corvane::internet
