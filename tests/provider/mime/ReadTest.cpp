/*
 * Tests how mail text is read into a Message. ReadPop3Text parses a whole retrieved text, with its
 * headers, MIME parts and uuencoded blocks, and returns a ReadResult holding the message and a
 * list of warnings. ReadSmtpContent instead fills a Message the caller already has. The round-trip
 * cases compose a message with ComposeMessageText and read it back, then compare body, attachment
 * bytes, names, subject and date. The body cases fix how parts are split between body text and
 * attachments, and the limit cases feed oversized or deeply nested input with ReadLimits and check
 * that reading stays bounded and reports warnings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "provider/mime/HtmlText.h"
#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"

namespace corvane::internet {
namespace {

// Date passed to the composer; the round-trip test compares the read date with ParseDate of this
// same string, so it must stay parseable.
constexpr std::string_view kDate = "Tue, 07 Jan 97 10:20:30 +0100";

// A zero size gives an empty string without touching data, which DataAttachment leaves unallocated
// for empty input.
std::string Bytes(const Attachment& a) {
  return a.size == 0 ? std::string() : std::string(reinterpret_cast<const char*>(a.data.get()), a.size);
}

// Builds an in-memory attachment from a name and bytes; for empty bytes only size 0 is set and no
// buffer is allocated, which is how the zero-size round-trip cases are made.
std::unique_ptr<Attachment> DataAttachment(std::string_view name, std::string_view bytes) {
  auto a = std::make_unique<Attachment>();
  a->fileName = std::string(name);
  // The size is stored as 32 bits; the largest case here is 1 << 20 bytes.
  a->size = static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) {
    a->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(a->data.get(), bytes.data(), bytes.size());
  }
  return a;
}

// The same size and seed always give the same bytes, so a failing case repeats; each char takes
// the low byte of one mt19937 output, so any byte value, NUL and 0xFF included, can appear.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

// Turns warnings into their names so failures print readable kinds and a result can be compared
// with a list of strings, as in the no-boundary test.
std::vector<std::string> Kinds(const std::vector<ReadWarning>& warnings) {
  std::vector<std::string> kinds;
  for (const ReadWarning& w : warnings) kinds.emplace_back(WarningName(w.kind));
  return kinds;
}

// Order and number of warnings are ignored; one match is enough.
bool HasWarning(const std::vector<ReadWarning>& warnings, ReadWarningKind kind) {
  for (const ReadWarning& w : warnings)
    if (w.kind == kind) return true;
  return false;
}

// ---- round trips -------------------------------------------------------------

struct RoundTripCase {
  // Attachment encoding handed to ComposeMessageText.
  AttachmentMode mode;
  // Length of the first attachment; the second always gets size / 2 + 1 bytes, so it is never
  // empty.
  std::size_t size;
};

class RoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, ComposedTextReadsBackToTheSameBodyAndBytes) {
  const auto [mode, size] = GetParam();
  Message out;
  out.subject = "Round trip";
  // The body has a line starting with a dot and a line containing the same word used as the
  // boundary in the older-form test, and it must still come back unchanged.
  out.body = "Line one\r\n.dot line\r\n\r\nTavrik-Boundary-part in the body\r\nend";
  out.sender.address = "ann@corvane.test";
  auto to = std::make_unique<Recipient>(RecipientTo);
  to->address = "bob@example.org";
  out.recipients.push_back(std::move(to));
  // Seeding with the size gives each size case its own data; size 0 gives an empty attachment.
  const std::string first = RandomBytes(size, static_cast<unsigned>(size));
  const std::string second = RandomBytes(size / 2 + 1, 99);
  out.attachments.push_back(DataAttachment("first file.bin", first));
  out.attachments.push_back(DataAttachment("second.dat", second));

  const EncodeResult composed = ComposeMessageText(out, mode, kDate);
  const ReadResult read = ReadPop3Text(composed.text);
  const Message& in = *read.message;
  // Reading may add line breaks behind the body; this and the next check allow only CR and LF past
  // the original length, so "end" read back as "end\r\n" passes.
  EXPECT_EQ(in.body.substr(0, out.body.size()), out.body);
  EXPECT_EQ(in.body.find_first_not_of("\r\n", out.body.size()), std::string::npos);
  ASSERT_EQ(in.attachments.size(), 2u);
  EXPECT_EQ(in.attachments.front()->fileName, "first file.bin");
  EXPECT_EQ(in.attachments.front()->displayName, "first file.bin");
  EXPECT_EQ(Bytes(*in.attachments.front()), first);
  EXPECT_EQ(in.attachments.back()->fileName, "second.dat");
  EXPECT_EQ(Bytes(*in.attachments.back()), second);
  EXPECT_EQ(in.subject, "Round trip");
  EXPECT_EQ(in.date, ParseDate(kDate));
  // Prints the warning names on failure.
  EXPECT_TRUE(read.warnings.empty()) << testing::PrintToString(Kinds(read.warnings));
}

// 22, 23 and 24 bytes cover all three remainders of a 3-byte base64 group, 45 is one full uuencode
// line and 46 one byte beyond, 0 is the empty attachment and 1 << 20 a large one, each for both
// modes.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RoundTrip,
    testing::Values(RoundTripCase{AttachmentMode::Mime, 0}, RoundTripCase{AttachmentMode::Mime, 1},
                    RoundTripCase{AttachmentMode::Mime, 22}, RoundTripCase{AttachmentMode::Mime, 23},
                    RoundTripCase{AttachmentMode::Mime, 24}, RoundTripCase{AttachmentMode::Mime, 45},
                    RoundTripCase{AttachmentMode::Mime, 46}, RoundTripCase{AttachmentMode::Mime, 1 << 20},
                    RoundTripCase{AttachmentMode::Uuencode, 0}, RoundTripCase{AttachmentMode::Uuencode, 1},
                    RoundTripCase{AttachmentMode::Uuencode, 22}, RoundTripCase{AttachmentMode::Uuencode, 23},
                    RoundTripCase{AttachmentMode::Uuencode, 24}, RoundTripCase{AttachmentMode::Uuencode, 45},
                    RoundTripCase{AttachmentMode::Uuencode, 46},
                    RoundTripCase{AttachmentMode::Uuencode, 1 << 20}),
    [](const auto& info) {
      // Names such as "Mime23" or "Uuencode1048576" are unique and alphanumeric, as gtest
      // requires.
      return std::string(info.param.mode == AttachmentMode::Mime ? "Mime" : "Uuencode") +
             std::to_string(info.param.size);
    });

// UTF-8 subject, body and file name must pass through MIME composing and reading byte for byte.
TEST(RoundTripUnicode, BodySubjectAndNamesSurvive) {
  Message out;
  out.subject = "\xC3\x9C" "bersicht \xE2\x82\xAC";
  out.body = "Gr\xC3\xBC\xC3\x9F" "e\r\n";
  out.attachments.push_back(DataAttachment("K\xC3\xB6ln.txt", "x"));
  const ReadResult read = ReadPop3Text(ComposeMessageText(out, AttachmentMode::Mime, kDate).text);
  EXPECT_EQ(read.message->subject, out.subject);
  EXPECT_EQ(read.message->body, out.body);
  ASSERT_EQ(read.message->attachments.size(), 1u);
  EXPECT_EQ(read.message->attachments.front()->fileName, "K\xC3\xB6ln.txt");
}

// ---- the composer's older form ------------------------------------------------

// Texts written before the name and boundary lines became continuation lines
// put them at the start of their own lines.
TEST(Read, OlderComposerFormWithTwoAttachments) {
  // The boundary and name parameters stand unindented on lines of their own, so they are not
  // header continuations, yet reading still takes the boundary and both names from them. Each
  // attachment ends in a quoted-printable soft break "=", so "=61=62=63=" decodes to "abc" with no
  // trailing newline.
  const std::string text =
      "Date: Tue, 07 Jan 97 10:20:30 +0100\r\nFrom: ann@x\r\nSubject: Old\r\nSender: ann@x\r\n"
      "To: bob@y\r\ncc: \r\nBcc: \r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed;\r\n"
      "boundary=Tavrik-Boundary-part\r\n"
      "Content-Transfer-Encoding: 7bit\r\n"
      "\r\n"
      "--Tavrik-Boundary-part\r\n"
      "\r\n"
      "Body text\r\n"
      "--Tavrik-Boundary-part\r\n"
      "Content-type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: Quoted-printable\r\n"
      "access-type=local-file;\r\n"
      "name=\"one.txt\"\r\n"
      "\r\n"
      "=61=62=63=\r\n"
      "--Tavrik-Boundary-part\r\n"
      "Content-type: application/octet-stream\r\n"
      "Content-Transfer-Encoding: Quoted-printable\r\n"
      "access-type=local-file;\r\n"
      "NAME=\"C:two.bin\"\r\n"
      "\r\n"
      "=00=FF=\r\n"
      "--Tavrik-Boundary-part--";
  const ReadResult read = ReadPop3Text(text);
  // The CRLF before a delimiter line belongs to the delimiter, so the body has no trailing line
  // break.
  EXPECT_EQ(read.message->body, "Body text");
  ASSERT_EQ(read.message->attachments.size(), 2u);
  EXPECT_EQ(read.message->attachments.front()->fileName, "one.txt");
  EXPECT_EQ(Bytes(*read.message->attachments.front()), "abc");
  // A drive letter is never kept.
  EXPECT_EQ(read.message->attachments.back()->fileName, "two.bin");
  // The explicit length keeps the leading NUL; the string is NUL followed by 0xFF.
  EXPECT_EQ(Bytes(*read.message->attachments.back()), std::string("\0\xFF", 2));
}

// ---- header fields of a POP3 text ---------------------------------------------

TEST(Read, ReceivedAttachmentsAreDataWithBaseNames) {
  std::string text =
      "From: sam@far.test\r\nSubject: names\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nx\r\n";
  // Each name points outside a directory or at a system file; only the base name may survive. The
  // "/etc/hostname" part gets no content, so its attachment is empty, which the recompose check
  // below uses.
  for (const char* name : {"../../x", "C:\\\\temp\\\\y.bin", "/etc/passwd", "/etc/hostname"})
    text += std::string("--b\r\nContent-Type: application/octet-stream\r\n"
                        "Content-Disposition: attachment; filename=\"") +
            name + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
            (std::string_view(name) == "/etc/hostname" ? "" : "QUJD\r\n");
  text += "--b--\r\n";
  const ReadResult read = ReadPop3Text(text);
  std::vector<std::string> names;
  for (const auto& a : read.message->attachments) {
    names.push_back(a->fileName);
    // Every received attachment holds data, never a reference to a local file.
    EXPECT_FALSE(a->refersToLocalFile);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"x", "y.bin", "passwd", "hostname"}));
  // The recompose check relies on this last attachment having no bytes.
  ASSERT_EQ(read.message->attachments.back()->size, 0u);
  // Composing it again sends what came, never a local file's bytes, even
  // when the name is made to point at one.
  const std::filesystem::path local = std::filesystem::temp_directory_path() / "corvane-read-local.bin";
  // 30000 bytes of 'L'; if composing read this file, the text would exceed 30000 bytes and the
  // size check would fail.
  std::ofstream(local, std::ios::binary) << std::string(30000, 'L');
  read.message->attachments.back()->fileName = local.string();
  const std::string composed = ComposeMessageText(*read.message, AttachmentMode::Mime, kDate).text;
  // Removed before the expectation, so the file is gone whatever the result.
  std::filesystem::remove(local);
  EXPECT_LT(composed.size(), 30000u);
}

TEST(Read, ATextPartWithAFileNameIsAnAttachment) {
  // Three header forms that each make a text/plain part an attachment: a later attachment
  // disposition, a filename on an inline disposition, and a name parameter on the content type.
  const char* const parts[] = {
      // An attachment disposition behind an inline one still counts.
      "Content-Type: text/plain\r\nContent-Disposition: inline\r\n"
      "Content-Disposition: attachment; filename=\"notes.txt\"\r\n",
      "Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"notes.txt\"\r\n",
      "Content-Type: text/plain; name=\"notes.txt\"\r\n",
  };
  for (const char* part : parts) {
    SCOPED_TRACE(part);
    const ReadResult read = ReadPop3Text(
        std::string("From: sam@far.test\r\nSubject: notes\r\nMIME-Version: 1.0\r\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                    "--b\r\nContent-Type: text/plain\r\n\r\nSee the notes.\r\n"
                    "--b\r\n") +
        part + "\r\nnote one\r\n--b--\r\n");
    // The attachment's text must stay out of the body while the first part's text stays in.
    EXPECT_EQ(read.message->body.find("note one"), std::string::npos);
    EXPECT_NE(read.message->body.find("See the notes."), std::string::npos);
    ASSERT_EQ(read.message->attachments.size(), 1u);
    EXPECT_EQ(read.message->attachments.front()->GetBaseName(), "notes.txt");
  }
}

TEST(Read, RecipientsInOrderToCcBccWithNamesOrAddresses) {
  // Headers arrive as Bcc, Cc, To, but recipients come out grouped To, Cc, Bcc, and Reply-To adds
  // none. A bare address is also used as its name, and the folded third To entry has its double
  // blank collapsed.
  const ReadResult read = ReadPop3Text(
      "Bcc: hidden@x\r\n"
      "Cc: \"Doe, Jane\" <jd@x>\r\n"
      "To: \"Smith, John\" <js@x>, plain@x,\r\n John  Q. Public <jqp@x>\r\n"
      "Reply-To: not-a-recipient@x\r\n"
      "From: =?utf-8?q?J=C3=B6rg?= <joerg@x>\r\n"
      "\r\nbody");
  std::vector<std::tuple<std::string, std::string, int>> got;
  for (const auto& r : read.message->recipients) got.emplace_back(r->name, r->address, r->type);
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, int>>{
                     {"Smith, John", "js@x", RecipientTo},
                     {"plain@x", "plain@x", RecipientTo},
                     {"John Q. Public", "jqp@x", RecipientTo},
                     {"Doe, Jane", "jd@x", RecipientCc},
                     {"hidden@x", "hidden@x", RecipientBcc}}));
  // Unlike recipient names, the sender's name is the whole decoded From value with the angle
  // address still in it.
  EXPECT_EQ(read.message->sender.name, "J\xC3\xB6rg <joerg@x>");
  EXPECT_EQ(read.message->sender.address, "joerg@x");
  EXPECT_EQ(read.message->sender.type, RecipientSender);
}

TEST(Read, MissingOrUnreadableDateGivesTheFixedTime) {
  // An absent and an unparseable Date both give UnreadableDate().
  EXPECT_EQ(ReadPop3Text("Subject: x\r\n\r\nbody").message->date, UnreadableDate());
  EXPECT_EQ(ReadPop3Text("Date: someday\r\n\r\nbody").message->date, UnreadableDate());
}

TEST(Read, StatusLinesInFrontAndBareLineFeedsAreAccepted) {
  // Leading "+OK" status lines are skipped, and bare LF line ends in the body come out as CRLF.
  const ReadResult read = ReadPop3Text("+OK\r\n+OK 42 octets\nSubject: s\nTo: t@x\n\nline1\nline2\n");
  EXPECT_EQ(read.message->subject, "s");
  ASSERT_EQ(read.message->recipients.size(), 1u);
  EXPECT_EQ(read.message->body, "line1\r\nline2\r\n");
}

TEST(Read, SmtpContentLeavesSenderAndRecipientsAlone) {
  Message message;
  message.sender.address = "envelope@x";
  message.recipients.push_back(std::make_unique<Recipient>(RecipientCc));
  // ReadSmtpContent takes subject, body and date from the headers but leaves the given sender and
  // recipient list as they were, ignoring the header From and To.
  const auto warnings = ReadSmtpContent(
      "From: header@y\r\nTo: other@y\r\nSubject: via smtp\r\nDate: 7 Jan 1997 10:20:30 +0000\r\n\r\nText",
      message);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(message.sender.address, "envelope@x");
  EXPECT_EQ(message.recipients.size(), 1u);
  EXPECT_EQ(message.subject, "via smtp");
  EXPECT_EQ(message.body, "Text");
  EXPECT_EQ(message.date, ParseDate("7 Jan 1997 10:20:30 +0000"));
}

// ---- bodies ----------------------------------------------------------------------

struct BodyCase {
  // Suffix of the generated test name.
  const char* name;
  std::string text;
  std::string body;
  std::vector<std::pair<std::string, std::string>> attachments;  // name, bytes
};

class Bodies : public testing::TestWithParam<BodyCase> {};

TEST_P(Bodies, Read) {
  // The body must match exactly; attachments are compared in order as (fileName, bytes) pairs.
  const ReadResult read = ReadPop3Text(GetParam().text);
  EXPECT_EQ(read.message->body, GetParam().body);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& a : read.message->attachments) got.emplace_back(a->fileName, Bytes(*a));
  EXPECT_EQ(got, GetParam().attachments);
}

// Mixed message with a preamble, an epilogue and a quoted boundary containing a blank. A nested
// alternative holds a Latin-1 quoted-printable plain part and an HTML part; the expected body is
// the plain part in UTF-8 with the soft break joined, and the HTML is dropped. One attachment is
// named by a percent-encoded filename*, which the expected name follows, and one by filename*
// continuations.
const std::string kMixedAlternative =
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer b\"\r\n"
    "\r\n"
    "preamble\r\n"
    "--outer b\r\n"
    "Content-Type: multipart/alternative; boundary=inner\r\n"
    "\r\n"
    "--inner\r\n"
    "Content-Type: text/plain; charset=iso-8859-1\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Gr=FC=DFe, soft=\r\nbreak\r\n"
    "--inner\r\n"
    "Content-Type: text/html\r\n"
    "\r\n"
    "<p>Gr&uuml;&szlig;e</p>\r\n"
    "--inner--\r\n"
    "--outer b\r\n"
    "Content-Type: application/pdf; name=\"=?utf-8?b?UmVjaG51bmcucGRm?=\"\r\n"
    "Content-Disposition: attachment; filename*=UTF-8''Rechnung%20M%C3%A4rz.pdf\r\n"
    "Content-Transfer-Encoding: BASE64\r\n"
    "\r\n"
    "JVBERi0xLjQK\r\n"
    "--outer b\r\n"
    "Content-Type: image/png\r\n"
    "Content-Disposition: inline; filename*0=\"long\"; filename*1=\"name.png\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw==\r\n"
    "--outer b--\r\n"
    "epilogue\r\n";

// Without MIME the body stays as written, blanks included. A begin/data/backquote/end block is cut
// out into an attachment, but prose starting "begin 600" stays. HTML-only text becomes readable
// text with entities resolved and title, style and script dropped. Type and encoding names match
// in any case, part headers never reach the body, and text after attachments or a second plain
// part joins the body with CRLF. A part without a name gets an empty name, and an alternative with
// no usable text leaves an empty body and keeps the part as an attachment.
INSTANTIATE_TEST_SUITE_P(
    Cases, Bodies,
    testing::Values(
        BodyCase{"PlainWithoutMime", "Subject: s\r\n\r\n  body as it stands \r\n", "  body as it stands \r\n", {}},
        BodyCase{"PlainWithUuencodedBlock",
                 "Subject: s\r\n\r\nSee the file.\r\n\r\nbegin 644 cat.txt\r\n#0V%T\r\n`\r\nend\r\nThanks\r\n",
                 "See the file.\r\n\r\nThanks\r\n",
                 {{"cat.txt", "Cat"}}},
        BodyCase{"ProseThatMentionsBegin",
                 "Subject: s\r\n\r\nWe begin 600 metres out.\r\nbegin 600 metres out, again\r\nok\r\n",
                 "We begin 600 metres out.\r\nbegin 600 metres out, again\r\nok\r\n",
                 {}},
        BodyCase{"NestedAlternativeTakesPlainText",
                 kMixedAlternative,
                 "Gr\xC3\xBC\xC3\x9F" "e, softbreak",
                 {{"Rechnung M\xC3\xA4rz.pdf", "%PDF-1.4\n"}, {"longname.png", "\x89PNG"}}},
        BodyCase{"HtmlOnlyGivesReadableText",
                 "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
                 "<html><head><title>T</title><style>p{}</style></head><body>"
                 "<p>Hello&nbsp;<b>World</b></p><ul><li>one</li><li>two</li></ul>"
                 "a&lt;b &amp; c&#233;<br>next<script>alert(1)</script></body></html>",
                 "Hello\xC2\xA0World\r\n\r\n* one\r\n* two\r\n\r\na<b & c\xC3\xA9\r\nnext",
                 {}},
        BodyCase{"Base64TextPart",
                 "MIME-Version: 1.0\r\nContent-Type: TEXT/PLAIN; CHARSET=UTF-8\r\n"
                 "Content-Transfer-Encoding: Base64\r\n\r\nSMOkbGxvCg==\r\n",
                 "H\xC3\xA4llo\r\n",
                 {}},
        BodyCase{"PartHeaderLinesNeverInTheBody",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                 "--b\r\nContent-Type: text/plain\r\nContent-Disposition: inline\r\n\r\nonly this\r\n--b--\r\n",
                 "only this",
                 {}},
        BodyCase{"TextAfterTheAttachmentsIsTheBody",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                 "--b\r\nContent-Type: application/octet-stream; name=a.bin\r\n\r\nraw\r\n"
                 "--b\r\nContent-Type: text/plain\r\n\r\nlate text\r\n--b--",
                 "late text",
                 {{"a.bin", "raw"}}},
        BodyCase{"SecondPlainPartJoinsTheBody",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                 "--b\r\n\r\nfirst\r\n--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n"
                 "--b\r\n\r\nsecond\r\n--b--",
                 "first\r\nsecond",
                 {{"", "GIF"}}},
        BodyCase{"TextAttachmentByDisposition",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                 "--b\r\n\r\nbody\r\n--b\r\nContent-Type: text/plain; name=notes.txt\r\n"
                 "Content-Disposition: ATTACHMENT\r\nContent-Transfer-Encoding: 7bit\r\n\r\nnote\r\n--b--",
                 "body",
                 {{"notes.txt", "note"}}},
        BodyCase{"ContentTypeWithoutMimeVersion",
                 "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nbody\r\n--b--",
                 "body",
                 {}},
        BodyCase{"EmptyAlternativeFallsBack",
                 "MIME-Version: 1.0\r\nContent-Type: multipart/alternative; boundary=b\r\n\r\n"
                 "--b\r\nContent-Type: text/enriched\r\n\r\n<bold>x</bold>\r\n--b--",
                 "",
                 {{"", "<bold>x</bold>"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Read, MultipartWithoutBoundaryIsOnePart) {
  // Without a boundary parameter the multipart body is read as one text part: delimiter lines stay
  // in the body, no attachments appear and exactly one warning is given.
  const ReadResult read = ReadPop3Text(
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed\r\n\r\n--x\r\n\r\nstill text\r\n--x--");
  EXPECT_EQ(read.message->body, "--x\r\n\r\nstill text\r\n--x--");
  EXPECT_TRUE(read.message->attachments.empty());
  EXPECT_EQ(Kinds(read.warnings), std::vector<std::string>{"no-boundary"});
}

TEST(Read, UnclosedMultipartRunsItsLastPartToTheEnd) {
  // The open part runs to the end of the text and is still taken as the body, with exactly one
  // warning.
  const ReadResult read = ReadPop3Text(
      "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\ncut off");
  EXPECT_EQ(read.message->body, "cut off");
  EXPECT_EQ(Kinds(read.warnings), std::vector<std::string>{"missing-close-delimiter"});
}

TEST(Read, UnknownCharsetAndEncodingAreKeptWithWarnings) {
  // The content is kept, the invalid 0xFF byte becomes U+FFFD (EF BF BD in UTF-8), and both
  // unknown-charset and unknown-encoding warnings are raised.
  const ReadResult read = ReadPop3Text(
      "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=x-martian\r\n"
      "Content-Transfer-Encoding: x-teleport\r\n\r\nkept \xFF");
  EXPECT_EQ(read.message->body, "kept \xEF\xBF\xBD");
  EXPECT_TRUE(HasWarning(read.warnings, ReadWarningKind::UnknownCharset));
  EXPECT_TRUE(HasWarning(read.warnings, ReadWarningKind::UnknownTransferEncoding));
}

TEST(HtmlToText, DropsMarkupAndKeepsStructure) {
  // Block elements and a double br give a blank line; table cells are joined by a tab and rows by
  // CRLF.
  EXPECT_EQ(HtmlToText("<div>a</div><div>b</div>"), "a\r\n\r\nb");
  EXPECT_EQ(HtmlToText("x<br><br>y"), "x\r\n\r\ny");
  EXPECT_EQ(HtmlToText("<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"), "1\t2\r\n3");
  // Comments go with their contents, while an unknown entity and a "<" followed by a blank stay as
  // text.
  EXPECT_EQ(HtmlToText("a <!-- <p>hidden</p> --> b &unknown; 1 < 2"), "a b &unknown; 1 < 2");
  // A ">" inside a quoted attribute value does not end the tag.
  EXPECT_EQ(HtmlToText("<a href=\"x>y\">link</a>"), "link");
}

// ---- limits on hostile input ------------------------------------------------------

std::string Nested(std::size_t depth) {
  // Each level's header opens a multipart with boundary b0, b1 and so on, and its first delimiter
  // line starts the next level; Nested(2) has b0 then b1 before "innermost", and no level is ever
  // closed.
  std::string text = "MIME-Version: 1.0\r\n";
  for (std::size_t i = 0; i < depth; ++i)
    text += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  text += "\r\ninnermost\r\n";
  return text;
}

TEST(Limits, NestingDeeperThanTheLimitBecomesOnePart) {
  ReadLimits limits;
  limits.maxDepth = 4;
  // Exactly maxDepth levels still reach the innermost text as the body with no depth warning.
  const ReadResult within = ReadPop3Text(Nested(4), limits);
  EXPECT_EQ(within.message->body, "innermost\r\n");
  EXPECT_FALSE(HasWarning(within.warnings, ReadWarningKind::DepthLimit));
  // One level beyond the limit is not parsed further: that part becomes one attachment holding the
  // raw innermost text.
  const ReadResult beyond = ReadPop3Text(Nested(5), limits);
  EXPECT_TRUE(HasWarning(beyond.warnings, ReadWarningKind::DepthLimit));
  ASSERT_EQ(beyond.message->attachments.size(), 1u);
  EXPECT_NE(Bytes(*beyond.message->attachments.front()).find("innermost"), std::string::npos);
  // Ten thousand levels with the default limit: no crash, bounded work.
  const ReadResult deep = ReadPop3Text(Nested(10000));
  EXPECT_TRUE(HasWarning(deep.warnings, ReadWarningKind::DepthLimit));
}

TEST(Limits, PartsBeyondTheLimitAreDropped) {
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // Each tiny part has the unknown type a/b, so each would become an attachment.
  for (int i = 0; i < 1000000; ++i) text += "--b\r\nContent-Type: a/b\r\n\r\nx\r\n";
  text += "--b--";
  ReadLimits limits;
  limits.maxParts = 1000;
  const ReadResult read = ReadPop3Text(text, limits);
  // Reading stops at exactly maxParts attachments and reports the part limit.
  EXPECT_EQ(read.message->attachments.size(), 1000u);
  EXPECT_TRUE(HasWarning(read.warnings, ReadWarningKind::PartLimit));
  // The default limit holds a million tiny parts to ten thousand.
  EXPECT_EQ(ReadPop3Text(text).message->attachments.size(), ReadLimits{}.maxParts);
}

TEST(Limits, UuencodeBlocksCountAsParts) {
  std::string text = "Subject: s\r\n\r\nbody\r\n";
  // Each block decodes to "Cat", as in the body cases.
  for (int i = 0; i < 5; ++i) text += "begin 600 f\r\n#0V%T\r\n`\r\nend\r\n";
  ReadLimits limits;
  limits.maxParts = 3;
  const ReadResult read = ReadPop3Text(text, limits);
  EXPECT_EQ(read.message->attachments.size(), 3u);
  EXPECT_TRUE(HasWarning(read.warnings, ReadWarningKind::PartLimit));
  // Blocks beyond the limit are not taken out, so their begin lines stay in the body.
  EXPECT_NE(read.message->body.find("begin 600 f"), std::string::npos);
}

TEST(Limits, WarningsAreCapped) {
  std::string text = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n";
  // Every part has the unknown transfer encoding "x", so there are more warnings than the cap.
  for (int i = 0; i < 50; ++i) text += "--b\r\nContent-Transfer-Encoding: x\r\n\r\nx\r\n";
  ReadLimits limits;
  limits.maxWarnings = 10;
  // The list is cut to exactly maxWarnings entries.
  EXPECT_EQ(ReadPop3Text(text, limits).warnings.size(), 10u);
}

TEST(Limits, HugeLineInvalidBase64NulAndUnendedBlockAreReadToTheEnd) {
  // A 100 MiB body on a single line with no line break; the body must come back at full length.
  std::string line(100u << 20, 'a');
  const ReadResult huge = ReadPop3Text("Subject: " + line.substr(0, 1000) + "\r\n\r\n" + line);
  EXPECT_EQ(huge.message->body.size(), line.size());
  // Frees the large buffer before the remaining checks.
  line.clear();
  line.shrink_to_fit();

  // Only invalid characters and a two-character group: an attachment is still made, with size 0.
  const ReadResult base64 = ReadPop3Text(
      "MIME-Version: 1.0\r\nContent-Type: application/x; name=b\r\nContent-Transfer-Encoding: base64\r\n\r\n"
      "@@@@ !!! ===== \x80\x81 QQ");
  ASSERT_EQ(base64.message->attachments.size(), 1u);
  EXPECT_EQ(base64.message->attachments.front()->size, 0u);

  // The explicit length of 40 keeps the embedded NULs, which would otherwise end the literal at
  // the first one.
  const std::string nul("Subject: a\0b\r\nTo: x\0@y\r\n\r\nbody\0with\0nuls", 40);
  const ReadResult withNul = ReadPop3Text(nul);
  EXPECT_EQ(withNul.message->body, std::string("body\0with\0nuls", 14));
  // NULs in a header value are kept in the subject.
  EXPECT_EQ(withNul.message->subject, std::string("a\0b", 3));

  // A block with no backquote or end line is decoded to the end of the text, both data lines
  // giving "CatCat", with an UnendedUuencode warning.
  const ReadResult unended = ReadPop3Text("Subject: s\r\n\r\nbegin 600 f\r\n#0V%T\r\n#0V%T\r\n");
  ASSERT_EQ(unended.message->attachments.size(), 1u);
  EXPECT_EQ(Bytes(*unended.message->attachments.front()), "CatCat");
  EXPECT_TRUE(HasWarning(unended.warnings, ReadWarningKind::UnendedUuencode));
}

}  // namespace
}  // namespace corvane::internet
