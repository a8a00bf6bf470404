// The Maildir mailbox: what it delivers is read by a mail client (Python's
// mailbox package) with subject, addresses, date, body and attachment bytes
// intact; the outbox gives back what was submitted; failures leave nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <QByteArray>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "provider/mime/MessageText.h"
#include "tools/host/Mailbox.h"

namespace corvane::host {
namespace {

namespace fs = std::filesystem;

// Each test gets a new folder from mkdtemp under /tmp, and TearDown removes it with everything in
// it.
class MailboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/crvhost-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { fs::remove_all(root_); }

  // What the mail client reads in `folder`, one object per message.
  std::vector<QJsonObject> ClientRead(const fs::path& folder) {
    // Runs the Python reader script on `folder`, with the path in single quotes for the shell.
    // Each line of output is one JSON object, and blank lines are skipped. A nonzero exit fails
    // the test, but whatever was parsed is still returned. The list is empty when popen fails.
    const std::string command = std::string("/usr/bin/python3 ") + CORVANE_MAILDIR_READER + " '" +
                                folder.string() + "'";
    std::vector<QJsonObject> messages;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return messages;
    std::string output;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    for (const QByteArray& line : QByteArray::fromStdString(output).split('\n'))
      if (!line.isEmpty()) messages.push_back(QJsonDocument::fromJson(line).object());
    return messages;
  }

  static std::size_t FilesIn(const fs::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    // Stops quietly at the first error, so a folder that does not exist counts as 0.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) ++count;
    return count;
  }

  fs::path root_;
};

// Copies the bytes into a buffer owned by the attachment and uses `name` for both the file name
// and the display name.
std::unique_ptr<Attachment> BytesAttachment(const std::string& name, const std::string& bytes) {
  auto attachment = std::make_unique<Attachment>();
  attachment->fileName = attachment->displayName = name;
  attachment->size = static_cast<std::uint32_t>(bytes.size());
  attachment->data = std::make_unique<std::uint8_t[]>(bytes.size());
  std::memcpy(attachment->data.get(), bytes.data(), bytes.size());
  return attachment;
}

// The recipient's name and address are both `address`.
void AddRecipient(Message& message, std::int32_t type, const std::string& address) {
  auto recipient = std::make_unique<Recipient>(type);
  recipient->name = recipient->address = address;
  message.recipients.push_back(std::move(recipient));
}

// Lower-case hex, the form the reader's "sha256" field is compared against.
QString Sha256(const std::string& bytes) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex());
}

TEST_F(MailboxTest, DeliveredMessageReadsInMailClient) {
  // 300 KiB of pseudo-random bytes from the fixed seed 7, so every run delivers the same
  // attachment.
  std::string binary(300 * 1024, '\0');
  std::mt19937 random(7);
  for (char& c : binary) c = static_cast<char>(random());
  // A file a received attachment's name points at: never read into the mail.
  const fs::path secret = root_ / "secret.txt";
  std::ofstream(secret) << "not for the mailbox";

  Message message;
  message.subject = "Grüße: the figures";
  // A line with a lone dot and a line starting with "From " are both lines that mail formats treat
  // specially. They must come back unchanged apart from LF line ends (see the body check below).
  message.body = "Dear all,\r\n.\r\nFrom the office\r\nsee the files.\r\n";
  // The display name itself contains an address in angle brackets; the check only asks that the
  // From field contains the address.
  message.sender.name = "Ann Example <ann@example.org>";
  message.sender.address = "ann@example.org";
  message.date = 852628830;  // 1997-01-07 09:20:30 UTC
  AddRecipient(message, RecipientTo, "bob@office.test");
  AddRecipient(message, RecipientCc, "carl@example.org");
  // The Bcc recipient is delivered but must not show: the client finds the bcc field empty.
  AddRecipient(message, RecipientBcc, "dora@example.org");
  message.attachments.push_back(BytesAttachment("figures.bin", binary));
  message.attachments.push_back(BytesAttachment("notes.txt", "line one\nline two\n"));
  // No data and size 0, with a file name that points at an existing file. The client must see an
  // empty part named secret.txt.
  auto empty = std::make_unique<Attachment>();
  empty->fileName = secret.string();
  empty->displayName = "secret.txt";
  message.attachments.push_back(std::move(empty));

  Mailbox mailbox(root_ / "Maildir");
  const MaildirResult delivered = mailbox.Deliver(message);
  ASSERT_TRUE(delivered) << delivered.error.message() << " " << delivered.path;
  // A finished delivery sits in new/ and leaves nothing behind in tmp/.
  EXPECT_EQ(delivered.path.parent_path(), root_ / "Maildir" / "new");
  EXPECT_EQ(FilesIn(root_ / "Maildir" / "tmp"), 0u);

  const std::vector<QJsonObject> read = ClientRead(root_ / "Maildir");
  ASSERT_EQ(read.size(), 1u);
  const QJsonObject& m = read.front();
  EXPECT_EQ(m["subject"].toString(), QString::fromUtf8("Grüße: the figures"));
  EXPECT_TRUE(m["from"].toString().contains("ann@example.org"));
  EXPECT_EQ(m["to"].toArray(), QJsonArray{"bob@office.test"});
  EXPECT_EQ(m["cc"].toArray(), QJsonArray{"carl@example.org"});
  EXPECT_EQ(m["bcc"].toString(), "");
  EXPECT_EQ(m["date"].toInteger(), 852628830);
  EXPECT_EQ(m["body"].toString(), "Dear all,\n.\nFrom the office\nsee the files.\n");
  const QJsonArray attachments = m["attachments"].toArray();
  ASSERT_EQ(attachments.size(), 3);
  EXPECT_EQ(attachments[0]["name"].toString(), "figures.bin");
  EXPECT_EQ(attachments[0]["sha256"].toString(), Sha256(binary));
  EXPECT_EQ(attachments[1]["name"].toString(), "notes.txt");
  EXPECT_EQ(attachments[1]["sha256"].toString(), Sha256("line one\nline two\n"));
  EXPECT_EQ(attachments[2]["name"].toString(), "secret.txt");
  EXPECT_EQ(attachments[2]["size"].toInt(), 0);
}

// Forty quick deliveries must each get a different path. Messages() must list them in delivery
// order, which is checked by finding subject i in entry i.
TEST_F(MailboxTest, ManyDeliveriesGetOwnNamesAndKeepOrder) {
  Mailbox mailbox(root_);
  std::set<fs::path> paths;
  for (int i = 0; i < 40; ++i) {
    Message message;
    message.subject = "number " + std::to_string(i);
    const MaildirResult delivered = mailbox.Deliver(message);
    ASSERT_TRUE(delivered);
    paths.insert(delivered.path);
  }
  EXPECT_EQ(paths.size(), 40u);
  const std::vector<Maildir::Entry> entries = mailbox.Inbox().Messages();
  ASSERT_EQ(entries.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(entries[i].path, text));
    EXPECT_NE(text.find("Subject: number " + std::to_string(i) + "\n"), std::string::npos) << i;
  }
}

// Stage writes into tmp/ only. CommitStaged moves everything staged into the inbox in staging
// order, returns how many it moved, and leaves `failure` true when nothing failed.
TEST_F(MailboxTest, StagedMessagesAppearOnlyOnceCommittedAndInTheirOrder) {
  Mailbox mailbox(root_);
  auto stage = [&](int i) {
    Message message;
    message.subject = "staged " + std::to_string(i);
    return mailbox.Stage(message);
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(stage(i));
  EXPECT_TRUE(mailbox.Inbox().Messages().empty());  // no reader sees tmp/
  EXPECT_EQ(FilesIn(root_ / "tmp"), 3u);

  MaildirResult failure;
  EXPECT_EQ(mailbox.Inbox().CommitStaged(&failure), 3u);
  EXPECT_TRUE(failure);
  EXPECT_EQ(FilesIn(root_ / "tmp"), 0u);
  EXPECT_EQ(mailbox.Inbox().Staged(), 0u);
  std::vector<Maildir::Entry> entries = mailbox.Inbox().Messages();
  ASSERT_EQ(entries.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(entries[i].path, text));
    EXPECT_NE(text.find("Subject: staged " + std::to_string(i) + "\n"), std::string::npos) << i;
  }
  EXPECT_EQ(mailbox.Inbox().CommitStaged(&failure), 0u);  // nothing staged
  EXPECT_TRUE(failure);

  // The second of three cannot be moved: the first goes in, the second and
  // the third are dropped, to come again.
  ASSERT_TRUE(stage(3));
  const MaildirResult second = stage(4);
  ASSERT_TRUE(second);
  ASSERT_TRUE(stage(5));
  // Deleting the second staged file makes its move fail, which is the case the comment above
  // describes.
  fs::remove(second.path);
  EXPECT_EQ(mailbox.Inbox().CommitStaged(&failure), 1u);
  EXPECT_EQ(failure.failure, MaildirResult::Failure::Write);
  EXPECT_EQ(failure.path, second.path);
  EXPECT_EQ(FilesIn(root_ / "tmp"), 0u);
  entries = mailbox.Inbox().Messages();
  // The three from the first commit plus "staged 3" make four, and "staged 3" is the newest.
  ASSERT_EQ(entries.size(), 4u);
  std::string text;
  ASSERT_TRUE(ReadWholeFile(entries.back().path, text));
  EXPECT_NE(text.find("Subject: staged 3\n"), std::string::npos);
}

// The cut-off lies between 35 and 37 hours: the file 37 hours old is removed, and those 35 and 0
// hours old stay. A directory 48 hours old is left alone, so the count is 1.
TEST_F(MailboxTest, OnlyTemporariesLeftForADayAndAHalfAreRemoved) {
  Maildir inbox(root_);
  ASSERT_TRUE(inbox.Create());
  const auto now = fs::file_time_type::clock::now();
  const struct {
    const char* name;
    std::chrono::hours age;
    bool removed;
  } files[] = {{"stray", std::chrono::hours(37), true},
               {"recent", std::chrono::hours(35), false},
               {"fresh", std::chrono::hours(0), false}};
  for (const auto& file : files) {
    std::ofstream(root_ / "tmp" / file.name) << "partial";
    fs::last_write_time(root_ / "tmp" / file.name, now - file.age);
  }
  fs::create_directory(root_ / "tmp" / "folder");
  fs::last_write_time(root_ / "tmp" / "folder", now - std::chrono::hours(48));

  EXPECT_EQ(inbox.RemoveStrayTemporaries(), 1u);
  for (const auto& file : files) EXPECT_EQ(fs::exists(root_ / "tmp" / file.name), !file.removed) << file.name;
  EXPECT_TRUE(fs::exists(root_ / "tmp" / "folder"));
}

TEST_F(MailboxTest, OutboxGivesBackTheEnvelopeAndAttachments) {
  Message composed;
  composed.subject = "Report";
  composed.body = "See attached.\r\n";
  composed.sender.address = "ann@office.test";
  AddRecipient(composed, RecipientTo, "bob@example.org");
  AddRecipient(composed, RecipientCc, "carl@example.org");
  composed.attachments.push_back(BytesAttachment("data.bin", std::string("\x00\x01\xff\r\n.", 6)));
  std::string text = internet::ComposeMessageText(composed, internet::AttachmentMode::Mime).text;
  // The composer writes plain addresses; a client's text names them.
  text.replace(text.find("To: bob@example.org"), 19, "To: Bob Smith <bob@example.org>");
  // A recipient smuggled in through the text is not taken.
  text = "X-Corvane-Recipient: to mallory@evil.test\r\n" + text;

  Envelope envelope;
  envelope.sender = "ann@office.test";
  envelope.recipients = {{RecipientTo, "bob@example.org"},
                         {RecipientCc, "carl@example.org"},
                         {RecipientBcc, "dora@example.org"}};
  Mailbox mailbox(root_);
  // The recipients come from the envelope and not from the text. Only the display name is taken
  // from the text's To line, where the address matches. Others get their address as their name,
  // and the Bcc recipient exists only in the envelope.
  ASSERT_TRUE(mailbox.Submit(envelope, text));

  const std::vector<Maildir::Entry> waiting = mailbox.Waiting();
  ASSERT_EQ(waiting.size(), 1u);
  std::unique_ptr<Message> message = mailbox.ReadWaiting(waiting.front());
  ASSERT_TRUE(message);
  EXPECT_EQ(message->subject, "Report");
  // Only the first 13 characters, "See attached.", are compared, so the form of the line end is
  // left open.
  EXPECT_EQ(message->body.substr(0, 13), "See attached.");
  std::vector<std::tuple<std::int32_t, std::string, std::string>> recipients;
  for (const auto& r : message->recipients) recipients.emplace_back(r->type, r->name, r->address);
  EXPECT_EQ(recipients, (decltype(recipients){{RecipientTo, "Bob Smith", "bob@example.org"},
                                               {RecipientCc, "carl@example.org", "carl@example.org"},
                                               {RecipientBcc, "dora@example.org", "dora@example.org"}}));
  ASSERT_EQ(message->attachments.size(), 1u);
  const Attachment& attachment = *message->attachments.front();
  EXPECT_EQ(attachment.fileName, "data.bin");
  ASSERT_EQ(attachment.size, 6u);
  EXPECT_EQ(std::memcmp(attachment.data.get(), "\x00\x01\xff\r\n.", 6), 0);

  // Refused: kept. Taken: moved to the sent folder, marked seen.
  mailbox.Refused(waiting.front(), "test refusal");
  EXPECT_EQ(mailbox.Waiting().size(), 1u);
  const MaildirResult taken = mailbox.Taken(waiting.front());
  ASSERT_TRUE(taken);
  EXPECT_TRUE(mailbox.Waiting().empty());
  EXPECT_EQ(taken.path.parent_path(), root_ / ".Sent" / "cur");
  // The new name is the queued name plus ":2,S", the Maildir info suffix for a seen message.
  EXPECT_EQ(taken.path.filename().string(), waiting.front().name + ":2,S");
  // The reader opening .Sent shows that the sent folder is a proper Maildir.
  EXPECT_EQ(ClientRead(root_ / ".Sent").size(), 1u);
}

// Here the file has no envelope, so the recipients are read from its To and Cc headers in header
// order. The two addresses on one To line become two recipients. Taken keeps the file's name,
// flags included.
TEST_F(MailboxTest, OutboxFileOfAMailClientKeepsItsRecipients) {
  // Saved by a client into the outbox's cur/, with flags, LF line ends.
  Mailbox mailbox(root_);
  ASSERT_TRUE(mailbox.Outbox().Create());
  std::ofstream(root_ / ".Outbox" / "cur" / "1700000000.M1P1.client:2,S")
      << "From: ann@office.test\nTo: Bob <bob@example.org>, eve@example.org\nCc: carl@example.org\n"
         "Subject: hello\n\nbody\n";
  const auto waiting = mailbox.Waiting();
  ASSERT_EQ(waiting.size(), 1u);
  std::unique_ptr<Message> message = mailbox.ReadWaiting(waiting.front());
  ASSERT_TRUE(message);
  std::vector<std::pair<std::int32_t, std::string>> recipients;
  for (const auto& r : message->recipients) recipients.emplace_back(r->type, r->address);
  EXPECT_EQ(recipients, (decltype(recipients){{RecipientTo, "bob@example.org"},
                                               {RecipientTo, "eve@example.org"},
                                               {RecipientCc, "carl@example.org"}}));
  ASSERT_TRUE(mailbox.Taken(waiting.front()));
  EXPECT_TRUE(fs::exists(root_ / ".Sent" / "cur" / "1700000000.M1P1.client:2,S"));
}

// Names sort by the leading seconds and then by the M number, both as numbers. That puts 999
// before 1000 and M2 before M10, whereas plain text order would put both the other way round.
TEST_F(MailboxTest, MessagesOrderByTimeNotByText) {
  Maildir folder(root_);
  ASSERT_TRUE(folder.Create());
  for (const char* name : {"1000.M2P1.h", "999.M999999P1.h", "1000.M10P1.h", "999.M1000000P1.h"})
    std::ofstream(root_ / "new" / name) << "x";
  std::vector<std::string> names;
  for (const auto& entry : folder.Messages()) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"999.M999999P1.h", "999.M1000000P1.h", "1000.M2P1.h",
                                             "1000.M10P1.h"}));
}

// The root is a plain file, so no Maildir folder can be made under it. Deliver and Submit both
// report Failure::Folder with an error set, and nothing waits afterwards.
TEST_F(MailboxTest, FolderThatCannotBeMadeFailsWithoutDelivering) {
  std::ofstream(root_ / "plainfile") << "x";
  Mailbox mailbox(root_ / "plainfile");
  Message message;
  const MaildirResult delivered = mailbox.Deliver(message);
  EXPECT_EQ(delivered.failure, MaildirResult::Failure::Folder);
  EXPECT_TRUE(delivered.error);
  Envelope envelope{"", {{RecipientTo, "bob@example.org"}}};
  EXPECT_EQ(mailbox.Submit(envelope, "Subject: x\n\n").failure, MaildirResult::Failure::Folder);
  EXPECT_TRUE(mailbox.Waiting().empty());
}

}  // namespace
}  // namespace corvane::host
