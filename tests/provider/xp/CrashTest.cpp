// Kills a workstation (SIGKILL) at each point of an exchange where mail
// changes hands, starts it again, and checks that no message was lost: right
// after the kill every message is somewhere (a database table, a storage
// file, the sink, the mailbox, an inbox), and after the restarted runs each
// one reached its destination once, or twice at worst. Prints a table of the
// points and their outcomes. Runs on both database drivers.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <sstream>

#include "db/Recordsets.h"
#include "provider/config/StorageFile.h"
#include "provider/message/MessageStore.h"
#include "provider/mime/TextRoutines.h"
#include "tests/provider/message/StoreTestSupport.h"
#include "tests/provider/xp/ExchangeTestSupport.h"
#include "tests/support/peers/DovecotServer.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/SmtpSink.h"

namespace corvane::xp {
namespace {

using corvane::test::Backend;
using corvane::test::TestDatabase;
namespace store = corvane::test::store;

// Where each run of a workstation is killed: the point's name as the
// manager (or the workstation's delivery) names it, and which of its
// passes.
struct CrashPoint {
  const char* point;
  const char* role;  // "modem" or "member"
};

const CrashPoint kPoints[] = {
    {"taken#1", "modem"},                // sent rows read, not yet saved
    {"taken-saved#1", "modem"},          // saved, rows not yet deleted
    {"taken-confirmed#1", "modem"},      // rows deleted
    {"started#1", "modem"},              // sessions connecting
    {"sent#2", "modem"},                 // second message taken by the sink
    {"received#1", "modem"},             // first message of the batch in, not saved
    {"received#3", "modem"},             // all three in, none saved, no DELE
    {"received-saved#1", "modem"},       // the batch saved, DELEs not yet sent
    {"smtp-ended#1", "modem"},           // all sent, queue not yet saved
    {"smtp-ended-saved#1", "modem"},     // sent mail gone from the file
    {"session-ended#1", "modem"},        // POP3 quit, not yet saved
    {"session-ended-saved#1", "modem"},  // POP3 end saved
    {"distributed#1", "modem"},          // bob's mail in the database, not saved
    {"distributed-saved#1", "modem"},    // and gone from the file
    {"delivered-written#1", "modem"},    // max's mail in the inbox, still queued
    {"delivered#1", "modem"},            // taken from the queue, not saved
    {"delivered-saved#1", "modem"},      // gone from the file
    {"collected#1", "member"},           // a row claimed, its message not yet saved
    {"collected-saved#1", "member"},     // saved in bob's storage file, claim not committed
    {"collected#2", "member"},           // the first claim committed, the second not saved
    {"collect-ended#1", "member"},       // both claims committed
    {"delivered-written#1", "member"},   // first in bob's inbox, still queued
    {"delivered#2", "member"},           // second taken, not saved
    {"delivered-saved#2", "member"},     // second gone from the file
};

const std::vector<std::string> kOutgoing = {"out-1", "out-2", "out-3"};
// Subject and the inbox it ends in.
const std::vector<std::pair<std::string, std::string>> kIncoming = {
    {"in-1", "member"}, {"in-2", "member"}, {"in-3", "modem"}};

class CrashTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!TestDatabase::Available(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster";
    corvane::test::EnsureQtApp();
    ASSERT_TRUE(dovecot_.Start("group", "secret"));
  }

  struct Run {
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<db::Database> db;
    corvane::test::SmtpSink sink;
    QTemporaryDir dir;
    std::string Path(const char* name) const { return dir.filePath(name).toStdString(); }
  };

  void Prepare(Run& run) {
    run.database = std::make_unique<TestDatabase>(GetParam());
    run.db = run.database->Connect();
    ASSERT_TRUE(run.sink.Start());
    ASSERT_TRUE(QDir(run.dir.path()).mkpath("modem-inbox"));
    ASSERT_TRUE(QDir(run.dir.path()).mkpath("member-inbox"));
    db::Workgroup workgroup;  // makes the addresses local
    workgroup.Address = "tavrik.example";
    MessageStore store;
    for (const std::string& subject : kOutgoing) {
      auto message = std::make_unique<Message>();
      message->subject = subject;
      for (int line = 0; line < 25; ++line) message->body += std::string(78, 'o') + "\r\n";
      message->sender.address = "bob@tavrik.example";
      auto to = std::make_unique<Recipient>(RecipientTo);
      to->address = "ada@example.org";
      message->recipients.push_back(std::move(to));
      ASSERT_TRUE(store.QueueOutgoing(*run.db, message));
    }
    std::vector<std::string> mailbox;
    for (const auto& [subject, inbox] : kIncoming)
      mailbox.push_back(test::MailboxText(subject, inbox == "modem" ? "max@tavrik.example"
                                                                    : "bob@tavrik.example"));
    ASSERT_TRUE(dovecot_.FillMailbox(mailbox));
  }

  // Runs one workstation; the exit status, or -signal when it was killed.
  int RunChild(Run& run, const std::string& role, const std::string& crashPoint) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("CORVANE_CRASH_POINT");
    if (!crashPoint.empty()) env.insert("CORVANE_CRASH_POINT", QString::fromStdString(crashPoint));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(CORVANE_CRASH_CHILD,
                {QString::fromStdString(role), QString::fromStdString(run.database->DataSource()),
                 QString::fromStdString(run.Path(role == "modem" ? "modem.dat" : "member.dat")),
                 QString::fromStdString(run.Path(role == "modem" ? "modem-inbox" : "member-inbox")),
                 QString::number(run.sink.Port()), QString::number(dovecot_.Port())});
    if (!child.waitForFinished(120000)) {
      child.kill();
      child.waitForFinished();
      return -1000;
    }
    return child.exitStatus() == QProcess::CrashExit ? -SIGKILL : child.exitCode();
  }

  // How many copies of each message are where, by place.
  using Census = std::map<std::string, std::map<std::string, int>>;

  Census Count(Run& run) {
    Census census;
    db::Workgroup workgroup;
    workgroup.Address = "tavrik.example";
    for (const auto& row : store::ReadMessageRows<db::TXMessageRecordset>(*run.db))
      ++census[row.subject]["database"];
    const auto recipients = store::ReadRecipientRows(*run.db, db::kReceivedRecipients);
    for (const auto& row : store::ReadMessageRows<db::RXMessageRecordset>(*run.db))
      for (const auto& recipient : recipients)
        if (recipient.message == row.id && !recipient.read) ++census[row.subject]["database"];
    for (const char* file : {"modem.dat", "member.dat"}) {
      MessageList outgoing, incoming;
      StorageFile storage(outgoing, incoming);
      storage.Load(run.Path(file));
      storage.Close();
      for (MessageList* queue : {&outgoing, &incoming})
        for (const auto& message : *queue) ++census[message->subject][file];
    }
    for (const auto& message : run.sink.Messages())
      ++census[internet::GetSubject(message.content)]["sink"];
    // Each message by its own subject: Dovecot may still be moving or
    // expunging files of the killed session while they are counted.
    for (const std::string& text : dovecot_.MailboxMessages())
      ++census[internet::GetSubject(text)]["mailbox"];
    for (const char* inbox : {"modem-inbox", "member-inbox"})
      for (const QString& name : QDir(run.dir.filePath(inbox)).entryList(QDir::Files))
        ++census[name.section('.', 0, 0).toStdString()][inbox];
    return census;
  }

  static int Copies(const Census& census, const std::string& subject) {
    int copies = 0;
    if (const auto found = census.find(subject); found != census.end())
      for (const auto& [place, count] : found->second) copies += count;
    return copies;
  }

  static std::string Places(const Census& census) {
    std::ostringstream text;
    for (const auto& [subject, places] : census) {
      text << subject << ":";
      for (const auto& [place, count] : places)
        text << " " << place << (count > 1 ? "x" + std::to_string(count) : "");
      text << "; ";
    }
    return text.str();
  }

  corvane::test::DovecotServer dovecot_;
};

TEST_P(CrashTest, NoMessageIsLostWhereverTheProcessDies) {
  std::ostringstream table;
  table << "\n" << corvane::test::BackendName(GetParam()) << ": point | run | killed | "
        << "right after the kill | outcome\n";
  int lost = 0;
  for (const CrashPoint& crash : kPoints) {
    SCOPED_TRACE(crash.point);
    Run run;
    Prepare(run);
    if (HasFatalFailure()) return;
    const std::string role = crash.role;
    int status = 0;
    if (role == "member") {
      ASSERT_EQ(RunChild(run, "modem", ""), 0);
      // The modem workstation's inbox is not the point here.
    }
    status = RunChild(run, role, crash.point);
    EXPECT_EQ(status, -SIGKILL) << "the point was never reached";

    const Census afterKill = Count(run);
    std::string outcome = "ok";
    for (const std::string& subject : kOutgoing)
      if (Copies(afterKill, subject) == 0) outcome = "LOST " + subject;
    for (const auto& [subject, inbox] : kIncoming)
      if (Copies(afterKill, subject) == 0) outcome = "LOST " + subject;

    // Start again and finish the road.
    if (role == "modem") EXPECT_EQ(RunChild(run, "modem", ""), 0);
    EXPECT_EQ(RunChild(run, "member", ""), 0);
    const Census final = Count(run);
    int twice = 0;
    for (const std::string& subject : kOutgoing) {
      const int copies = final.contains(subject) && final.at(subject).contains("sink")
                             ? final.at(subject).at("sink")
                             : 0;
      if (copies == 0) outcome = "LOST " + subject;
      if (copies == 2) ++twice;
      if (copies > 2) outcome = subject + " sent " + std::to_string(copies) + " times";
    }
    for (const auto& [subject, inbox] : kIncoming) {
      const std::string place = inbox + "-inbox";
      const int copies = final.contains(subject) && final.at(subject).contains(place)
                             ? final.at(subject).at(place)
                             : 0;
      if (copies == 0) outcome = "LOST " + subject;
      if (copies == 2) ++twice;
      if (copies > 2) outcome = subject + " delivered " + std::to_string(copies) + " times";
    }
    if (outcome == "ok" && twice > 0) outcome = "ok, " + std::to_string(twice) + " twice";
    if (outcome.rfind("ok", 0) != 0) ++lost;
    EXPECT_EQ(outcome.rfind("ok", 0), 0u) << outcome << "\nafter the kill: " << Places(afterKill)
                                          << "\nat the end: " << Places(final);
    table << crash.point << " | " << crash.role << " | " << (status == -SIGKILL ? "yes" : "no")
          << " | " << Places(afterKill) << " | " << outcome << "\n";
  }
  std::printf("%s", table.str().c_str());
  EXPECT_EQ(lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CrashTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::xp
