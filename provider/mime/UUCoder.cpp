#include "provider/mime/UUCoder.h"

#include "provider/mime/Charset.h"
#include "provider/mime/Encoders.h"

namespace corvane::internet {
namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// "begin", a blank, three or four octal digits and a blank, at `pos`.
bool IsBeginLine(std::string_view text, std::size_t pos) {
  if (text.compare(pos, 6, "begin ") != 0) return false;
  std::size_t i = pos + 6;
  const std::size_t digits = i;
  while (i < text.size() && IsOctal(text[i]) && i - digits < 4) ++i;
  return i - digits >= 3 && i < text.size() && text[i] == ' ';
}

// Whether the line after a begin line is plausibly uuencoded data, so that
// prose such as "begin 600 metres from the start" is not taken for a block.
bool FollowsAsData(std::string_view text, std::size_t beginPos) {
  const std::size_t lf = text.find('\n', beginPos);
  if (lf == std::string_view::npos) return false;
  const std::size_t next = lf + 1;
  const std::size_t end = std::min(text.find('\n', next), text.size());
  std::string_view line = text.substr(next, end - next);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line == "end") return true;
  for (char c : line)
    if (c < ' ' || c > '`') return false;
  const unsigned count = (static_cast<unsigned char>(line[0]) - 32u) & 63u;
  const std::size_t expected = (count + 2) / 3 * 4;
  return line.size() - 1 >= expected && line.size() - 1 <= expected + 2;
}

// The next begin line at a line start from `from` on, or npos.
std::size_t FindBlock(std::string_view text, std::size_t from) {
  for (std::size_t pos = from; pos < text.size();) {
    if ((pos == 0 || text[pos - 1] == '\n') && IsBeginLine(text, pos) && FollowsAsData(text, pos))
      return pos;
    const std::size_t next = text.find("\nbegin ", pos);
    if (next == std::string_view::npos) return std::string_view::npos;
    pos = next + 1;
  }
  return std::string_view::npos;
}

bool IsBlank(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

EncodeResult UUCoder::Encode(std::string_view messageText, const AttachmentList& attachments) const {
  EncodeResult result;
  std::string& out = result.text;
  out.reserve(messageText.size() + 2);
  out += messageText;
  out += "\r\n";
  for (const auto& attachment : attachments) {
    auto content = AttachmentContent::Of(*attachment);
    if (!content) {
      result.omitted.push_back(attachment.get());
      continue;
    }
    std::string name = attachment->GetBaseName();
    for (char& c : name)
      if (c == '\r' || c == '\n') c = ' ';  // the name ends the begin line
    out.reserve(out.size() + UuencodeEncoder::MaxOutputSize(content->Bytes().size(), name.size()) + 2);
    out += "\r\n";
    UuencodeEncoder encoder(name);
    encoder.Step(content->Bytes(), out);
    encoder.Finish(out);
  }
  return result;
}

std::string UUCoder::Decode(std::string_view text, AttachmentList& attachments, ReadLog& log) const {
  std::size_t block = FindBlock(text, 0);
  if (block == std::string_view::npos) return std::string(text);
  // The body is the text in front of the first block, and any text between
  // and behind the blocks that is more than blank lines.
  std::string body(text.substr(0, block));
  while (block != std::string_view::npos) {
    if (!log.TakePart()) {
      log.Warn(ReadWarningKind::PartLimit, block);
      body += text.substr(block);
      break;
    }
    UudecodedBlock decoded = UudecodeBlock(text.substr(block));
    if (!decoded.complete) log.Warn(ReadWarningKind::UnendedUuencode, block);
    attachments.push_back(MakeAttachment(ValidUtf8(decoded.name), std::move(decoded.data)));

    const std::size_t after = block + decoded.end;
    block = FindBlock(text, after);
    const std::string_view between =
        text.substr(after, (block == std::string_view::npos ? text.size() : block) - after);
    if (!IsBlank(between)) body += between;
  }
  return body;
}

}  // namespace corvane::internet
