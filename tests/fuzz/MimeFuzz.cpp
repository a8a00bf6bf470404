// libFuzzer target for the message text reader and the decoders. Besides
// "no crash, no hang, no sanitizer report", it checks two properties on every
// input: decoders stay within the caller's buffer, and any bytes attached to
// a composed message read back unchanged in both attachment modes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "provider/mime/Encoders.h"
#include "provider/mime/HtmlText.h"
#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"

namespace {

using namespace corvane;
using namespace corvane::internet;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Decodes into a buffer of exactly the input's size with guard bytes behind.
template <typename Decoder>
void DecodeWithinCapacity(std::string_view text) {
  std::vector<std::uint8_t> buffer(text.size() + 16, 0xA5);
  Decoder decoder;
  std::size_t n = decoder.Step(text, buffer.data(), text.size());
  n += decoder.Finish(buffer.data() + n, text.size() - n);
  Require(n <= text.size());
  for (std::size_t i = text.size(); i < buffer.size(); ++i) Require(buffer[i] == 0xA5);
}

void RoundTrip(std::string_view bytes, AttachmentMode mode) {
  Message out;
  out.subject = "fuzz";
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = "input.bin";
  attachment->size = static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) {
    attachment->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(attachment->data.get(), bytes.data(), bytes.size());
  }
  out.attachments.push_back(std::move(attachment));
  const ReadResult read = ReadPop3Text(ComposeMessageText(out, mode, "Mon, 01 Jan 24 00:00:00 +0000").text);
  Require(read.message->attachments.size() == 1);
  const Attachment& in = *read.message->attachments.front();
  Require(in.size == bytes.size());
  Require(bytes.empty() || std::memcmp(in.data.get(), bytes.data(), bytes.size()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  ReadLimits limits;
  limits.maxParts = 200;
  ReadPop3Text(text, limits);
  Message smtp;
  ReadSmtpContent(text, smtp, limits);

  DecodeWithinCapacity<QuotedPrintableDecoder>(text);
  DecodeWithinCapacity<Base64Decoder>(text);
  Require(UudecodeBlock(text).data.size <= size);
  ParseDate(text);
  ParseAddressList(text);
  DecodeEncodedWords(text);
  HtmlToText(text);
  SplitAddress(StripUnquotedWhitespace(text));
  FindUnquotedComma(text);

  RoundTrip(text, AttachmentMode::Mime);
  RoundTrip(text, AttachmentMode::Uuencode);
  return 0;
}
