/*
 * Drives ComposeMessageText and HeaderBlock with a fixed date and with in-memory or on-disk
 * attachments, and checks the produced text either byte for byte or by searching for the lines
 * that matter. Test messages come from Sample, which sets a subject, a sender and one To
 * recipient. Attachments come from DataAttachment, or from the ComposeFiles fixture, whose
 * temporary folder holds the files those attachments point to. MIME mode is checked for
 * single-part and multipart layout, boundary choice and name encoding, and uuencode mode for begin
 * blocks. Both modes are checked for which attachments are left out and for when the body becomes
 * quoted-printable, and some tests read the composed text back to show the encodings round-trip.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "provider/mime/MessageText.h"
#include "provider/mime/TextRoutines.h"

namespace corvane::internet {
namespace {

// Every compose call except the last test passes this fixed date, so the Date line, and with it
// the whole expected text, is the same on every run.
constexpr std::string_view kDate = "Tue, 07 Jan 97 10:20:30 +0100";

// Builds an attachment held in memory: fileName and displayName both get the name, size gets the
// byte count, and data gets a copy of the bytes. For empty bytes data stays unset, which is the
// case AnEmptyAttachmentIsNeverLookedUpInTheWorkingFolder relies on.
std::unique_ptr<Attachment> DataAttachment(std::string_view name, std::string_view bytes) {
  auto a = std::make_unique<Attachment>();
  a->fileName = std::string(name);
  a->displayName = std::string(name);
  a->size = static_cast<std::uint32_t>(bytes.size());
  if (!bytes.empty()) {
    a->data = std::make_unique<std::uint8_t[]>(bytes.size());
    std::memcpy(a->data.get(), bytes.data(), bytes.size());
  }
  return a;
}

void AddRecipient(Message& m, std::int32_t type, std::string address) {
  auto r = std::make_unique<Recipient>(type);
  // name must be copied before the next line moves the string into address, so these two lines
  // cannot swap.
  r->name = address;
  r->address = std::move(address);
  m.recipients.push_back(std::move(r));
}

// The default body is two CR LF separated ASCII lines, so the message is 7-bit and single-part
// unless a test adds attachments or passes another body.
std::unique_ptr<Message> Sample(std::string body = "Hello\r\nWorld") {
  auto m = std::make_unique<Message>();
  m->subject = "Greetings";
  m->body = std::move(body);
  m->sender.address = "ann@corvane.test";
  AddRecipient(*m, RecipientTo, "bob@example.org");
  return m;
}

// The header every Sample message gets: cc is written in lower case and Bcc stays empty. The blank
// line that ends a header is not included, so each expected text appends the rest after it.
const std::string kSampleHeader =
    "Date: Tue, 07 Jan 97 10:20:30 +0100\r\n"
    "From: ann@corvane.test\r\n"
    "Subject: Greetings\r\n"
    "Sender: ann@corvane.test\r\n"
    "To: bob@example.org\r\n"
    "cc: \r\n"
    "Bcc: \r\n";

// Recipients are grouped by role in insertion order and joined with a comma and a space. t1 and t2
// land on To and c1 on cc, while both Bcc addresses are kept out of the text, leaving the Bcc line
// empty.
TEST(HeaderBlock, WritesAllSevenLinesWithRolesJoinedAndBlindCopiesUnnamed) {
  Message m;
  m.subject = "S";
  m.sender.address = "me@x";
  AddRecipient(m, RecipientTo, "t1@x");
  AddRecipient(m, RecipientBcc, "b1@x");
  AddRecipient(m, RecipientCc, "c1@x");
  AddRecipient(m, RecipientUnspecified, "t2@x");  // every other type goes to To
  AddRecipient(m, RecipientBcc, "b2@x");
  EXPECT_EQ(HeaderBlock(m, kDate),
            "Date: Tue, 07 Jan 97 10:20:30 +0100\r\nFrom: me@x\r\nSubject: S\r\nSender: me@x\r\n"
            "To: t1@x, t2@x\r\ncc: c1@x\r\nBcc: \r\n");
}

// A default Message still yields all seven lines, each with an empty value after the colon.
TEST(HeaderBlock, EmptyRolesStillGiveTheirLines) {
  Message m;
  EXPECT_EQ(HeaderBlock(m, kDate),
            "Date: Tue, 07 Jan 97 10:20:30 +0100\r\nFrom: \r\nSubject: \r\nSender: \r\n"
            "To: \r\ncc: \r\nBcc: \r\n");
}

// A CR LF inside a value becomes two spaces, so the text after it stays on the Subject or From
// line. A blank line is appended so GetHeaderField sees a complete header, and it then finds no
// Bcc value.
TEST(HeaderBlock, ValuesCannotStartLinesOfTheirOwn) {
  Message m;
  m.subject = "hi\r\nBcc: victim@x";
  m.sender.address = "me@x\r\nX-Injected: 1";
  const std::string block = HeaderBlock(m, kDate);
  EXPECT_NE(block.find("Subject: hi  Bcc: victim@x\r\n"), std::string::npos);
  EXPECT_EQ(block.find("\r\nX-Injected"), std::string::npos);
  EXPECT_EQ(GetHeaderField(block + "\r\n", "Bcc"), "");
}

// A subject with 8-bit bytes is written as a UTF-8 base64 encoded word, and GetSubject decodes it
// back to the same bytes.
TEST(HeaderBlock, NonAsciiSubjectIsWrittenAsEncodedWords) {
  Message m;
  m.subject = "Gr\xC3\xBC\xC3\x9F" "e";
  const std::string block = HeaderBlock(m, kDate);
  EXPECT_NE(block.find("Subject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"), std::string::npos);
  EXPECT_EQ(GetSubject(block + "\r\n"), m.subject);
}

// With no attachments, MIME mode writes one text/plain part: the header, three MIME lines
// declaring US-ASCII and 7bit, the blank line, then the body as given with no line break added.
TEST(MimeCompose, WithoutAttachmentsIsOneTextPart) {
  const auto m = Sample();
  const EncodeResult result = ComposeMessageText(*m, AttachmentMode::Mime, kDate);
  EXPECT_EQ(result.text, kSampleHeader +
                             "MIME-Version: 1.0\r\n"
                             "Content-type: text/plain; charset=US-ASCII\r\n"
                             "Content-Transfer-Encoding: 7bit\r\n"
                             "\r\n"
                             "Hello\r\nWorld");
  // omitted lists the attachments that could not be read; with none given it stays empty.
  EXPECT_TRUE(result.omitted.empty());
}

// Two in-memory attachments give a multipart/mixed message. The body comes first in a part without
// headers, and each attachment becomes an octet-stream part named by the text after its last slash
// and encoded quoted-printable. The boundary followed by two dashes closes the message.
TEST(MimeCompose, TwoAttachmentsEndInTheClosingDelimiter) {
  auto m = Sample();
  m->attachments.push_back(DataAttachment("a.txt", "abc"));
  m->attachments.push_back(DataAttachment("dir/b.bin", std::string(23, 'A')));
  // Each of the 23 bytes becomes the three characters =41, 69 in all, which fills one line. The
  // encoder then ends that line with a soft break and writes a closing line holding a lone equals
  // sign, so b.bin ends in equals, CR LF, equals, CR LF before the delimiter.
  const std::string line23 = "=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41=41";
  EXPECT_EQ(ComposeMessageText(*m, AttachmentMode::Mime, kDate).text,
            kSampleHeader +
                "MIME-Version: 1.0\r\n"
                "Content-Type: multipart/mixed;\r\n"
                "\tboundary=Tavrik-Boundary-part\r\n"
                "Content-Transfer-Encoding: 7bit\r\n"
                "\r\n"
                "--Tavrik-Boundary-part\r\n"
                "\r\n"
                "Hello\r\nWorld\r\n"
                "--Tavrik-Boundary-part\r\n"
                "Content-type: application/octet-stream;\r\n"
                "\taccess-type=local-file;\r\n"
                "\tname=\"a.txt\"\r\n"
                "Content-Transfer-Encoding: Quoted-printable\r\n"
                "\r\n"
                "=61=62=63=\r\n"
                "--Tavrik-Boundary-part\r\n"
                "Content-type: application/octet-stream;\r\n"
                "\taccess-type=local-file;\r\n"
                "\tname=\"b.bin\"\r\n"
                "Content-Transfer-Encoding: Quoted-printable\r\n"
                "\r\n" +
                line23 + "=\r\n=\r\n--Tavrik-Boundary-part--");
}

// While the message text contains the boundary, the composer appends _1 to it. A body holding the
// base boundary gets base_1, and one holding both base and base_1 gets base_1_1; the Content-Type
// line and the closing delimiter both use the result.
TEST(MimeCompose, BoundaryGrowsWhileTheTextHoldsIt) {
  struct Case {
    const char* body;
    const char* boundary;
  };
  for (const Case& c : {Case{"no collision", "Tavrik-Boundary-part"},
                        Case{"see Tavrik-Boundary-part here", "Tavrik-Boundary-part_1"},
                        Case{"Tavrik-Boundary-part and Tavrik-Boundary-part_1", "Tavrik-Boundary-part_1_1"}}) {
    auto m = Sample(c.body);
    m->attachments.push_back(DataAttachment("x", "x"));
    const std::string text = ComposeMessageText(*m, AttachmentMode::Mime, kDate).text;
    EXPECT_NE(text.find(std::string("\tboundary=") + c.boundary + "\r\n"), std::string::npos) << c.body;
    EXPECT_TRUE(text.ends_with(std::string("--") + c.boundary + "--")) << c.body;
  }
}

// A body with 8-bit bytes is declared charset=UTF-8 with 8bit encoding. This applies when it is
// the only part and also, with an attachment, in the headers of the first part, which for an ASCII
// body has no headers at all.
TEST(MimeCompose, EightBitBodyIsDeclaredUtf8) {
  const auto single = Sample("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_NE(ComposeMessageText(*single, AttachmentMode::Mime, kDate)
                .text.find("Content-type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"),
            std::string::npos);
  auto multi = Sample("Gr\xC3\xBC\xC3\x9F" "e");
  multi->attachments.push_back(DataAttachment("x", "x"));
  const std::string text = ComposeMessageText(*multi, AttachmentMode::Mime, kDate).text;
  EXPECT_NE(text.find("--Tavrik-Boundary-part\r\nContent-type: text/plain; charset=UTF-8\r\n"
                      "Content-Transfer-Encoding: 8bit\r\n\r\nGr"),
            std::string::npos);
}

// A double quote in a name is escaped with a backslash inside the quoted value. A name with 8-bit
// bytes becomes a UTF-8 base64 encoded word, which also stays inside the quotes.
TEST(MimeCompose, NamesAreQuotedAndEncodedWhenNeeded) {
  auto m = Sample();
  m->attachments.push_back(DataAttachment("say \"hi\".txt", "1"));
  m->attachments.push_back(DataAttachment("K\xC3\xB6ln.txt", "2"));
  const std::string text = ComposeMessageText(*m, AttachmentMode::Mime, kDate).text;
  EXPECT_NE(text.find("\tname=\"say \\\"hi\\\".txt\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tname=\"=?UTF-8?B?S8O2bG4udHh0?=\"\r\n"), std::string::npos);
}

// Gives each test its own temporary folder, named by process id and test name so that concurrent
// runs share no files, and deletes it with its contents after the test.
class ComposeFiles : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("corvane-compose-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Writes the bytes to a file in the folder and returns an attachment that only points to it:
  // refersToLocalFile is set while data and size stay unset, so the composer must read the file
  // itself.
  std::unique_ptr<Attachment> FileAttachment(std::string_view name, std::string_view bytes) {
    const auto path = dir_ / std::string(name);
    std::ofstream(path, std::ios::binary) << bytes;
    auto a = std::make_unique<Attachment>();
    a->fileName = path.string();
    a->displayName = std::string(name);
    a->refersToLocalFile = true;
    return a;
  }
  // Points to a file that is never created and has no display name, so reading it fails and the
  // composer has to leave it out.
  std::unique_ptr<Attachment> MissingAttachment() {
    auto a = std::make_unique<Attachment>();
    a->fileName = (dir_ / "missing.doc").string();
    a->refersToLocalFile = true;
    return a;
  }

  std::filesystem::path dir_;
};

// In both modes the unreadable first attachment appears in omitted by pointer, and its name
// appears nowhere in the text. The readable file is sent whole under its display name: in MIME
// mode as the last part, in uuencode mode as the last block, with the same lines as the in-memory
// abc in EachAttachmentFollowsAnEmptyLine.
TEST_F(ComposeFiles, FilesAreReadWholeAndUnreadableOnesLeftOutInBothModes) {
  for (AttachmentMode mode : {AttachmentMode::Mime, AttachmentMode::Uuencode}) {
    auto m = Sample();
    m->attachments.push_back(MissingAttachment());
    m->attachments.push_back(FileAttachment("on disk.txt", "abc"));
    const EncodeResult result = ComposeMessageText(*m, mode, kDate);
    ASSERT_EQ(result.omitted.size(), 1u);
    EXPECT_EQ(result.omitted[0], m->attachments.front().get());
    EXPECT_EQ(result.text.find("missing.doc"), std::string::npos);
    if (mode == AttachmentMode::Mime) {
      EXPECT_NE(result.text.find("\tname=\"on disk.txt\"\r\nContent-Transfer-Encoding: "
                                 "Quoted-printable\r\n\r\n=61=62=63=\r\n--Tavrik-Boundary-part--"),
                std::string::npos);
    } else {
      EXPECT_TRUE(result.text.ends_with("\r\n\r\nbegin 600 on disk.txt\r\n#86)C\r\n`\r\nend\r\n"));
    }
  }
}

// When every attachment is left out, only the body remains, so the message falls back to the
// single text/plain part and no multipart line appears.
TEST_F(ComposeFiles, OnlyUnreadableAttachmentsGiveASinglePartMessage) {
  auto m = Sample();
  m->attachments.push_back(MissingAttachment());
  const EncodeResult result = ComposeMessageText(*m, AttachmentMode::Mime, kDate);
  EXPECT_EQ(result.omitted.size(), 1u);
  EXPECT_NE(result.text.find("Content-type: text/plain; charset=US-ASCII\r\n"), std::string::npos);
  EXPECT_EQ(result.text.find("multipart"), std::string::npos);
}

TEST_F(ComposeFiles, AnEmptyAttachmentIsNeverLookedUpInTheWorkingFolder) {
  // A file of that name in the working folder must not be sent.
  const auto previous = std::filesystem::current_path();
  // The working folder becomes the test folder, where a file of the same name holds other bytes;
  // any lookup by the bare name would find that file.
  std::filesystem::current_path(dir_);
  std::ofstream("empty.txt") << "private";
  auto m = Sample();
  m->attachments.push_back(DataAttachment("empty.txt", ""));
  const EncodeResult result = ComposeMessageText(*m, AttachmentMode::Uuencode, kDate);
  // The previous folder is restored before the checks and before TearDown deletes the test folder,
  // so the process never keeps a deleted folder as its working folder.
  std::filesystem::current_path(previous);
  EXPECT_TRUE(result.omitted.empty());
  // An empty attachment is sent as a begin line, an empty data line, the zero-length backquote
  // line and end, with none of the file's bytes.
  EXPECT_TRUE(result.text.ends_with("\r\n\r\nbegin 600 empty.txt\r\n\r\n`\r\nend\r\n"));
}

// In uuencode mode without attachments, the header is followed by the blank line and the body with
// one CR LF appended, and no MIME lines are written.
TEST(UuCompose, WithoutAttachmentsIsTheTextAndOneLineBreak) {
  const auto m = Sample();
  EXPECT_EQ(ComposeMessageText(*m, AttachmentMode::Uuencode, kDate).text,
            kSampleHeader + "\r\nHello\r\nWorld\r\n");
}

// Every block is preceded by an empty line, so after the body's own CR LF there is a blank line
// before each begin line.
TEST(UuCompose, EachAttachmentFollowsAnEmptyLine) {
  auto m = Sample();
  m->attachments.push_back(DataAttachment("a.txt", "abc"));
  m->attachments.push_back(DataAttachment("c", "Cat"));
  EXPECT_EQ(ComposeMessageText(*m, AttachmentMode::Uuencode, kDate).text,
            kSampleHeader +
                "\r\nHello\r\nWorld\r\n"
                "\r\nbegin 600 a.txt\r\n#86)C\r\n`\r\nend\r\n"
                "\r\nbegin 600 c\r\n#0V%T\r\n`\r\nend\r\n");
}

// A CR LF in the name is replaced by two spaces, as in header values, so the begin line stays
// whole and the data lines start where a reader expects them.
TEST(UuCompose, ALineBreakInANameCannotEndTheBeginLine) {
  auto m = Sample();
  m->attachments.push_back(DataAttachment("two\r\nlines", "Cat"));
  EXPECT_TRUE(ComposeMessageText(*m, AttachmentMode::Uuencode, kDate)
                  .text.ends_with("\r\nbegin 600 two  lines\r\n#0V%T\r\n`\r\nend\r\n"));
}

// A body that cannot travel as it stands (8-bit bytes to a 7-bit server, a
// line over 998 characters to any) goes quoted-printable; read back, it
// gives the same message as the raw text would.
TEST(Compose, BodiesThatCannotTravelRawGoQuotedPrintable) {
  // UTF-8 text that needs an 8-bit server to travel raw. It also holds a line with a single dot,
  // the SMTP end-of-data form, which must still read back as part of the body.
  const std::string latin = "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, caf\xC3\xA9 = 2\xE2\x82\xAC\r\n.\r\nEnde";
  // 1500 characters exceed the 998-character line limit that TravelsRaw enforces, so this body
  // needs quoted-printable even on an 8BITMIME server.
  const std::string longLine = "Start\r\n" + std::string(1500, 'w') + "\r\nend";
  struct Case {
    const char* name;
    std::string body;
    Transport transport;
    const char* encoding;  // expected encoding line of the body; null: none
  } cases[] = {
      {"8-bit body, 7-bit server", latin, Transport::SevenBit, "quoted-printable"},
      {"8-bit body, 8BITMIME server", latin, Transport::EightBit, "8bit"},
      {"long line, 8BITMIME server", longLine, Transport::EightBit, "quoted-printable"},
      {"ASCII body, 7-bit server", "Hello\r\nWorld", Transport::SevenBit, "7bit"},
  };
  for (const Case& c : cases) {
    for (AttachmentMode mode : {AttachmentMode::Mime, AttachmentMode::Uuencode}) {
      for (bool attached : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (mode == AttachmentMode::Mime ? ", MIME" : ", uuencode") +
                     (attached ? ", attachment" : ""));
        auto m = Sample(c.body);
        // Six attachment bytes including NUL, 0xFF, an equals sign, CR LF and a dot, all of which
        // must survive encoding. The string is built with an explicit length because of the NUL.
        if (attached) m->attachments.push_back(DataAttachment("a.bin", std::string("\0\xFF=\r\n.x", 6)));
        const std::string text = ComposeMessageText(*m, mode, kDate, c.transport).text;
        // raw is the same message composed for an 8-bit server and serves as the reference
        // reading. For the long line it is quoted-printable too, so the check is that both
        // transports read back to one body.
        const std::string raw = ComposeMessageText(*m, mode, kDate, Transport::EightBit).text;
        const bool quoted = std::string_view(c.encoding) == "quoted-printable";
        // Everything from the first blank line on, the body and any parts, must fit the transport:
        // no line over the limit, and 8-bit bytes only on an 8-bit server.
        EXPECT_TRUE(TravelsRaw(text.substr(text.find("\r\n\r\n")), c.transport == Transport::EightBit));
        const std::string encodingLine = std::string("Content-Transfer-Encoding: ") + c.encoding + "\r\n";
        // MIME mode always names the body encoding. Uuencode mode adds MIME lines only when
        // quoted-printable is needed, and otherwise its text equals the 8-bit composition.
        if (mode == AttachmentMode::Mime || quoted) {
          EXPECT_NE(text.find(encodingLine), std::string::npos) << text.substr(0, 400);
        } else {
          EXPECT_EQ(text, raw);  // uuencode mode stays without MIME lines
        }
        Message read, readRaw;
        // ReadSmtpContent returns an empty result for the composed text. The decoded body must
        // equal the one read from the raw composition, and the attachment reads back at its six
        // bytes.
        EXPECT_TRUE(ReadSmtpContent(text, read).empty());
        ReadSmtpContent(raw, readRaw);
        EXPECT_EQ(read.body, readRaw.body);
        ASSERT_EQ(read.attachments.size(), attached ? 1u : 0u);
        if (attached) {
          EXPECT_EQ(read.attachments.front()->size, 6u);
        }
      }
    }
  }
}

// With no date argument the composer dates the text itself, so the parsed Date must lie between
// the clock readings taken before and after the call.
TEST(Compose, DatesTheTextWithTheLocalTimeWhenNoDateIsGiven) {
  const auto m = Sample();
  const std::time_t before = std::time(nullptr);
  const std::string text = ComposeMessageText(*m, AttachmentMode::Mime).text;
  const std::optional<std::time_t> date = ParseDate(GetHeaderField(text, "Date"));
  ASSERT_TRUE(date.has_value());
  EXPECT_GE(*date, before);
  EXPECT_LE(*date, std::time(nullptr));
}

}  // namespace
}  // namespace corvane::internet
