// One exchange of the modem workstation against smtp-sink and Dovecot, with
// the sent mail taken from a real workgroup database on both drivers.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/ui/MessageBox.h"
#include "provider/mime/TextRoutines.h"
#include "provider/xp/Exchange.h"
#include "tests/provider/message/StoreTestSupport.h"
#include "tests/provider/xp/ExchangeTestSupport.h"
#include "tests/support/peers/DovecotServer.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/SmtpSink.h"
#include "tests/support/peers/TestCertificates.h"

namespace corvane::xp {
namespace {

using corvane::test::Backend;
using corvane::test::DovecotServer;
using corvane::test::SmtpSink;
using corvane::test::TestCertificates;
using corvane::test::TestDatabase;
using corvane::test::WaitUntil;
using corvane::test::store::CountRows;
using test::ExchangeFixture;
using test::MailboxText;
using test::RecordingStorage;
using test::Subjects;
using Strings = std::vector<std::string>;

// Parameterised over the database backend; each test builds a fresh fixture, fresh peers and a
// fresh connection manager, while saves_ and sessionsStarted_ record what the manager's storage
// and dial-up side were asked to do.
class ExchangeTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    // The skip comes before Qt and the presenter are touched, so a backend without a test cluster
    // is reported as skipped, not failed.
    if (!TestDatabase::Available(GetParam())) GTEST_SKIP() << "no PostgreSQL test cluster";
    corvane::test::EnsureQtApp();
    // The TLS test later casts ui::Presenter() back to ScriptedPresenter to read every text shown,
    // so the presenter must be this type.
    ui::SetPresenter(std::make_unique<ui::ScriptedPresenter>());
    fixture_ = std::make_unique<ExchangeFixture>(GetParam());
    // A listener, where one is opened, stays on loopback.
    host_.listenPort = 0;
    host_.listenAddress = "127.0.0.1";
  }

  // Tests set every host_ field, ports included, before calling Manager, which receives host_ when
  // the manager is built.
  void StartPeers() {
    ASSERT_TRUE(sink_.Start());
    ASSERT_TRUE(dovecot_.Start("group", "secret"));
    host_.smtpPort = sink_.Port();
    host_.pop3Port = dovecot_.Port();
  }

  // The default storage writes no file; each RecordingStorage appends its save points to the one
  // saves_ log, and the factory ignores both queue arguments.
  ConnectionManager& Manager(bool dialUp = true) {
    return Manager(dialUp, [this](MessageList&, MessageList&) {
      return std::make_unique<RecordingStorage>(saves_);
    });
  }
  // The old manager is destroyed before the new one is built, so a restart test never has two
  // managers holding the same storage file.
  ConnectionManager& Manager(bool dialUp, const QueueStorageFactory& storage) {
    manager_.reset();
    // FixedDialUp answers every dial-up request with dialUp and bumps sessionsStarted_ on each
    // SessionStarted call.
    manager_ = std::make_unique<ConnectionManager>(std::make_unique<test::FixedDialUp>(dialUp, sessionsStarted_),
                                                   storage, host_);
    return *manager_;
  }

  // force goes straight to Exchange; the tests without a dial-up link pass true.
  void RunExchange(bool force) {
    Exchange(*manager_, fixture_->Store(), fixture_->Db(), fixture_->Settings(), fixture_->Group(),
             force);
  }

  // Returns false if sessions are still running after 60 seconds; callers wrap it in an assertion.
  bool WaitForEnd() {
    return WaitUntil([&] { return manager_->ActiveSessions() == 0; }, std::chrono::seconds(60));
  }

  std::vector<std::string> SinkSubjects() {
    // The sink's files carry whole-second times: its order is not the
    // order of arrival.
    Strings subjects;
    for (const auto& message : sink_.Messages())
      subjects.push_back(internet::GetSubject(message.content));
    // Sorting makes the check independent of arrival: subjects sent as one, two, three compare as
    // one, three, two.
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  std::unique_ptr<ExchangeFixture> fixture_;
  config::HostSettings host_;
  // Outlives every manager reset, so the save points of all managers built in one test stay in one
  // list.
  RecordingStorage::Log saves_;
  int sessionsStarted_ = 0;
  SmtpSink sink_;
  DovecotServer dovecot_;
  // Declared last, so it is destroyed first, before saves_, which its storage refers to, and
  // before the peers its sessions talk to.
  std::unique_ptr<ConnectionManager> manager_;
};

// One exchange with three sent rows and two mailbox messages starts an SMTP and a POP3 session at
// once, which is why two sessions are active right after the call.
TEST_P(ExchangeTest, SendsTheQueuedRowsAndFetchesTheMailbox) {
  StartPeers();
  for (const char* subject : {"one", "two", "three"}) fixture_->QueueSent(subject, "ada@example.org");
  ASSERT_TRUE(dovecot_.FillMailbox({MailboxText("in-a", "max@tavrik.example"),
                                    MailboxText("in-b", "eve@tavrik.example")}));
  Manager();

  RunExchange(false);
  EXPECT_EQ(manager_->ActiveSessions(), 2);
  EXPECT_EQ(CountRows(fixture_->Db(), "SentMessages"), 0);  // saved, then confirmed
  ASSERT_TRUE(WaitForEnd());

  EXPECT_EQ(SinkSubjects(), (Strings{"one", "three", "two"}));
  // Two sessions ran, yet the dial-up side was told of a started session once.
  EXPECT_EQ(sessionsStarted_, 1);
  EXPECT_TRUE(manager_->Outgoing().empty());
  Strings fetched = Subjects(manager_->Incoming());
  std::sort(fetched.begin(), fetched.end());
  EXPECT_EQ(fetched, (Strings{"in-a", "in-b"}));
  EXPECT_TRUE(WaitUntil([&] { return dovecot_.MailboxCount() == 0; }));
  // Taken rows saved before anything else; the fetched messages together,
  // in one save point before their DELEs; both session ends.
  ASSERT_GE(saves_.saves.size(), 4u);
  EXPECT_EQ(saves_.saves.front(), "appended out 3");
  // Exactly one append of two: both fetched messages went into one save point, not one each.
  EXPECT_EQ(std::count(saves_.saves.begin(), saves_.saves.end(), "appended in 2"), 1);
  EXPECT_EQ(std::count(saves_.saves.begin(), saves_.saves.end(), "save"), 2);
}

// SMTP points at a port nobody listens on, so the sent row cannot leave; the file must carry it
// and the fetched message across two manager restarts.
TEST_P(ExchangeTest, TheQueuesOutliveTheManagerInTheStorageFile) {
  StartPeers();
  ASSERT_TRUE(dovecot_.FillMailbox({MailboxText("in-a", "max@tavrik.example")}));
  host_.smtpPort = corvane::test::FreeLoopbackPort();  // the sent mail stays queued
  fixture_->QueueSent("out-a", "ada@example.org");
  const std::string file = fixture_->PathOf("queues.dat");
  // Unlike the later loads, the result of this first load is not checked.
  Manager(true, StorageFileFactory()).LoadStorageFile(file);
  RunExchange(false);
  ASSERT_TRUE(WaitForEnd());
  // The row has left SentMessages although delivery failed: once taken, it lives only in the
  // outgoing queue and the file.
  EXPECT_EQ(CountRows(fixture_->Db(), "SentMessages"), 0);

  Manager(true, StorageFileFactory());
  ASSERT_EQ(manager_->LoadStorageFile(file), QueueStorage::LoadResult::Loaded);
  EXPECT_EQ(Subjects(manager_->Outgoing()), Strings{"out-a"});
  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"in-a"});
  // TakeIncoming(true) hands back in-a and removes it; the third manager proves the removal
  // reached the file.
  EXPECT_EQ(manager_->TakeIncoming(true)->subject, "in-a");

  Manager(true, StorageFileFactory());
  ASSERT_EQ(manager_->LoadStorageFile(file), QueueStorage::LoadResult::Loaded);
  EXPECT_TRUE(manager_->Incoming().empty());
}

// Mail for this user and another member is stored for the other once, also
// when the workstation restarts before this user's copy is delivered.
TEST_P(ExchangeTest, MailKeptForThisUserIsNotStoredForTheOthersAgainAfterARestart) {
  StartPeers();
  ASSERT_TRUE(dovecot_.FillMailbox(
      {MailboxText("shared", "max@tavrik.example, eve@tavrik.example"), MailboxText("own", "max@tavrik.example")}));
  const std::string file = fixture_->PathOf("queues.dat");
  // Each restart replaces the manager and reloads the same file, so the queue state comes only
  // from what the file kept.
  auto restart = [&] {
    Manager(true, StorageFileFactory());
    ASSERT_EQ(manager_->LoadStorageFile(file), QueueStorage::LoadResult::Loaded);
  };
  restart();
  RunExchange(false);
  ASSERT_TRUE(WaitForEnd());
  // Two distribution passes with a restart between them: the shared message must still give one
  // ReceivedMessages row, and both messages stay queued because max is a recipient of both.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "distributed" : "distributed again after a restart");
    manager_->DistributeIncoming(fixture_->Store(), fixture_->Db(), fixture_->User());
    EXPECT_EQ(CountRows(fixture_->Db(), "ReceivedMessages"), 1);
    Strings kept = Subjects(manager_->Incoming());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (Strings{"own", "shared"}));
    restart();
  }
  while (manager_->HasIncoming()) manager_->TakeIncoming(true);
  restart();
  EXPECT_TRUE(manager_->Incoming().empty());
  EXPECT_EQ(CountRows(fixture_->Db(), "ReceivedMessages"), 1);
}

// The second exchange is called while the first one's sessions run; its new row waits apart and
// joins the outgoing queue only after the sessions end, and a third exchange sends it.
TEST_P(ExchangeTest, ASecondExchangeWhileSessionsRunOnlyTakesTheNewRows) {
  StartPeers();
  fixture_->QueueSent("first", "ada@example.org");
  ASSERT_TRUE(dovecot_.FillMailbox({MailboxText("in-a", "max@tavrik.example")}));
  Manager();

  RunExchange(false);
  fixture_->QueueSent("second", "ada@example.org");
  RunExchange(false);
  // Still two: the second exchange started no further sessions.
  EXPECT_EQ(manager_->ActiveSessions(), 2);
  // The running SMTP session alone changes the outgoing queue.
  EXPECT_EQ(Subjects(manager_->WaitingOutgoing()), Strings{"second"});
  ASSERT_TRUE(WaitForEnd());

  EXPECT_EQ(SinkSubjects(), Strings{"first"});
  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"in-a"});
  EXPECT_EQ(Subjects(manager_->Outgoing()), Strings{"second"});
  EXPECT_TRUE(manager_->WaitingOutgoing().empty());
  // Both rows have left the database, though only the first was sent.
  EXPECT_EQ(CountRows(fixture_->Db(), "SentMessages"), 0);

  RunExchange(false);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(SinkSubjects(), (Strings{"first", "second"}));
}

// In SMTP-only mode no POP3 session starts, and the listener opened by the first exchange is kept,
// on the same port, by the second.
TEST_P(ExchangeTest, SMTPOnlyOpensTheListenerOnce) {
  ASSERT_TRUE(sink_.Start());
  host_.smtpPort = sink_.Port();
  fixture_->Settings().SMTPOnly = true;
  Manager();

  RunExchange(false);
  EXPECT_EQ(manager_->ActiveSessions(), 1);  // no POP3
  ASSERT_TRUE(manager_->HasListener());
  // listenPort 0 lets the system choose the port; it is kept to compare after the second exchange.
  const std::uint16_t port = manager_->ListeningPort();
  ASSERT_TRUE(WaitForEnd());
  RunExchange(false);
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(manager_->ListeningPort(), port);

  // Mail sent to the listener lands in the incoming queue, saved before 250.
  QString output;
  // A Python smtplib client sends one message to the listener; a nonzero exit fails the test and
  // prints the client's output.
  ASSERT_EQ(corvane::test::RunClient(
                "/usr/bin/python3",
                {corvane::test::PeerScriptDir() + "/smtplib_send.py", QString::number(port),
                 "ada@example.org", "max@tavrik.example", "by smtp", "hello"},
                &output),
            0)
      << output.toStdString();
  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"by smtp"});
  // Exactly one save point appended the one message taken by the listener.
  EXPECT_EQ(std::count(saves_.saves.begin(), saves_.saves.end(), "appended in 1"), 1);
}

// The TLS and authentication settings reach the POP3 session: TLS from the
// first byte to a self-signed certificate that only its pin makes
// acceptable, and XOAUTH2 with the token command.
TEST_P(ExchangeTest, ThePOP3SessionUsesTheTlsAndAuthenticationSettings) {
  TestCertificates certificates;
  // On failure the assertion prints the error text Make reports.
  ASSERT_TRUE(certificates.Make()) << certificates.Error().toStdString();
  dovecot_.UseTls(certificates.CertificateFile(TestCertificates::Host::SelfSigned),
                  certificates.KeyFile(TestCertificates::Host::SelfSigned));
  ASSERT_TRUE(dovecot_.Start("group", "secret"));
  ASSERT_TRUE(dovecot_.FillMailbox({MailboxText("in-a", "max@tavrik.example")}));
  host_.smtpPort = corvane::test::FreeLoopbackPort();  // nothing listens there
  host_.pop3Port = dovecot_.TlsPort();
  // Implicit security speaks TLS from the first byte, so the POP3 port is the server's TLS port.
  host_.security = internet::Security::Implicit;
  host_.certificateFingerprint = certificates.Fingerprint(TestCertificates::Host::SelfSigned);
  host_.authMechanism = "XOAUTH2";
  // The token command prints the same string as the workgroup password, so one search for it
  // covers both.
  host_.tokenCommand = "echo secret";
  Manager();

  // The log is this process's stderr: kept in a file while the exchange runs.
  std::FILE* log = std::tmpfile();
  ASSERT_NE(log, nullptr);
  // Flushing before the redirect keeps earlier buffered output out of the captured file.
  std::fflush(stderr);
  // The original stderr descriptor is kept so it can be put back after the exchange.
  const int savedStderr = dup(STDERR_FILENO);
  dup2(fileno(log), STDERR_FILENO);
  RunExchange(false);
  const bool ended = WaitForEnd();
  std::fflush(stderr);
  // stderr is restored before any assertion, so a timeout leaves no redirect behind; ended is
  // checked only afterwards.
  dup2(savedStderr, STDERR_FILENO);
  close(savedStderr);
  // ftell at the end of the file gives the byte count written; rewind and fread read it back, and
  // resize trims to what fread returned.
  std::string logged(static_cast<std::size_t>(std::ftell(log)), '\0');
  std::rewind(log);
  logged.resize(std::fread(logged.data(), 1, logged.size(), log));
  std::fclose(log);
  ASSERT_TRUE(ended);

  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"in-a"});
  // Polled, because the server may write its login line after the session has ended.
  EXPECT_TRUE(WaitUntil([&] { return dovecot_.Log().find("method=XOAUTH2") != std::string::npos; }))
      << dovecot_.Log();
  // The token (here the password too) is in no log line and no message.
  EXPECT_NE(logged.find("POP3 session"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
  // Every text the scripted presenter was asked to show is checked too.
  for (const std::string& text : static_cast<ui::ScriptedPresenter&>(ui::Presenter()).Texts())
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

// With a certificate and key the listener takes mail under STARTTLS.
TEST_P(ExchangeTest, TheListenerUsesTheServerCertificate) {
  TestCertificates certificates;
  ASSERT_TRUE(certificates.Make()) << certificates.Error().toStdString();
  ASSERT_TRUE(sink_.Start());
  host_.smtpPort = sink_.Port();
  host_.serverCertificate = certificates.CertificateFile(TestCertificates::Host::Valid).toStdString();
  host_.serverKey = certificates.KeyFile(TestCertificates::Host::Valid).toStdString();
  fixture_->Settings().SMTPOnly = true;
  Manager();
  RunExchange(false);
  ASSERT_TRUE(manager_->HasListener());
  // The sessions end, but the listener stays open for the client that follows.
  ASSERT_TRUE(WaitForEnd());

  QString output;
  ASSERT_EQ(corvane::test::RunClient(
                "/usr/bin/python3",
                {corvane::test::PeerScriptDir() + "/smtplib_send.py", "--starttls",
                 QString::number(manager_->ListeningPort()), "ada@example.org",
                 "max@tavrik.example", "under TLS", "hello"},
                &output),
            0)
      << output.toStdString();
  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"under TLS"});
}

// SMTP connects to a port nobody listens on while POP3 works: the failed SMTP session drops out,
// the POP3 session is still counted until it ends, and the sent row stays queued.
TEST_P(ExchangeTest, AFailedSMTPConnectionLeavesThePOP3SessionCounted) {
  ASSERT_TRUE(dovecot_.Start("group", "secret"));
  ASSERT_TRUE(dovecot_.FillMailbox({MailboxText("in-a", "max@tavrik.example")}));
  host_.smtpPort = corvane::test::FreeLoopbackPort();  // nothing listens there
  host_.pop3Port = dovecot_.Port();
  fixture_->QueueSent("stays", "ada@example.org");
  Manager();

  RunExchange(false);
  // Wait until the SMTP session is gone; exactly the POP3 session must remain.
  ASSERT_TRUE(WaitUntil([&] { return manager_->ActiveSessions() < 2; }));
  EXPECT_EQ(manager_->ActiveSessions(), 1);
  EXPECT_EQ(sessionsStarted_, 0);  // the link's idle clock was not restarted
  ASSERT_TRUE(WaitForEnd());
  EXPECT_EQ(Subjects(manager_->Outgoing()), Strings{"stays"});
  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"in-a"});
}

// With the dial-up side refusing, even a forced exchange starts no session, yet the sent row is
// already in the outgoing queue.
TEST_P(ExchangeTest, WithoutADialUpConnectionNoSessionStartsAndTheMailWaits) {
  fixture_->QueueSent("waits", "ada@example.org");
  Manager(false);
  RunExchange(true);
  EXPECT_EQ(manager_->ActiveSessions(), 0);
  EXPECT_EQ(Subjects(manager_->Outgoing()), Strings{"waits"});
}

// With UseModem off, the exchange only collects the message already stored as received; the sent
// row stays in SentMessages, and the only save point is the append of that one message.
TEST_P(ExchangeTest, WithoutTheModemAnExchangeOnlyCollects) {
  auto message = std::make_unique<Message>();
  message->subject = "for max";
  message->sender.address = "ada@example.org";
  auto to = std::make_unique<Recipient>(RecipientTo);
  to->address = "max@tavrik.example";
  message->recipients.push_back(std::move(to));
  ASSERT_TRUE(fixture_->Store().StoreReceived(fixture_->Db(), *message, "modem@tavrik.example"));
  fixture_->QueueSent("not taken here", "ada@example.org");
  fixture_->Settings().UseModem = false;
  Manager(false);

  RunExchange(true);
  EXPECT_EQ(manager_->ActiveSessions(), 0);
  EXPECT_EQ(Subjects(manager_->Incoming()), Strings{"for max"});
  EXPECT_EQ(saves_.saves, Strings{"appended in 1"});
  EXPECT_EQ(CountRows(fixture_->Db(), "SentMessages"), 1);
}

TEST_P(ExchangeTest, ARefusedMessageComesBackToItsSenderAndTheRestIsSent) {
  // A free port is chosen first and handed to the peer script; WaitForListener keeps the client
  // from connecting before the peer listens.
  const std::uint16_t port = corvane::test::FreeLoopbackPort();
  corvane::test::PeerProcess peer;
  ASSERT_TRUE(peer.Start("/usr/bin/python3", {corvane::test::PeerScriptDir() + "/smtp_reject_peer.py",
                                              QString::number(port), "cy@far.test"}));
  ASSERT_TRUE(corvane::test::WaitForListener(port));
  host_.smtpPort = port;
  fixture_->Settings().SMTPOnly = true;
  fixture_->QueueSent("before", "ada@example.org");
  fixture_->QueueSent("refused", "cy@far.test");
  fixture_->QueueSent("after", "ada@example.org");
  Manager();

  RunExchange(false);
  ASSERT_TRUE(WaitForEnd());
  QString output;
  // Output is gathered piece by piece until QUIT, so the DATA count covers the whole session: two,
  // for before and after.
  ASSERT_TRUE(WaitUntil([&] {
    output += peer.Output();
    return output.contains("QUIT");
  }));
  EXPECT_EQ(output.count("DATA"), 2) << output.toStdString();
  EXPECT_TRUE(manager_->Outgoing().empty());

  ASSERT_EQ(manager_->Incoming().size(), 1u);
  const Message& notice = *manager_->Incoming().front();
  EXPECT_EQ(notice.sender.name, "Corvane");
  EXPECT_EQ(notice.sender.address, "");
  ASSERT_EQ(notice.recipients.size(), 1u);
  EXPECT_EQ(notice.recipients.front()->address, "max@tavrik.example");
  EXPECT_NE(notice.body.find("cy@far.test"), std::string::npos);
  EXPECT_NE(notice.body.find("550 5.1.1"), std::string::npos) << notice.body;
  // The notice is saved before the refused message leaves the file.
  const auto saved = std::find(saves_.saves.begin(), saves_.saves.end(), "appended in 1");
  ASSERT_NE(saved, saves_.saves.end());
  // The save right after the notice's append must be the removal; when the append is the last
  // entry the empty string makes the check fail with a readable value.
  EXPECT_EQ(std::next(saved) != saves_.saves.end() ? *std::next(saved) : "", "removed out");
}

// Each step of a message is logged as a line containing " trail "; the test looks for the taken,
// sent, received and distributed steps in captured stderr.
TEST_P(ExchangeTest, EachStepOfAMessageIsOneTrailLine) {
  StartPeers();
  fixture_->QueueSent("out-a", "ada@example.org");
  ASSERT_TRUE(dovecot_.FillMailbox(
      {MailboxText("in-a", "max@tavrik.example"), MailboxText("in-b", "eve@tavrik.example")}));
  Manager();
  testing::internal::CaptureStderr();
  RunExchange(false);
  const bool ended = WaitForEnd();
  manager_->DistributeIncoming(fixture_->Store(), fixture_->Db(), fixture_->User());
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended);

  auto lineOf = [&](const std::string& step, const std::string& subject) {
    // Every " trail " occurrence is cut up to the next newline; the first line holding the step
    // word between spaces and the given text is returned, or an empty string when none does.
    // lineOf("sent", "250") thus needs one line with " sent " and 250.
    for (std::size_t at = log.find(" trail "); at != std::string::npos; at = log.find(" trail ", at + 1)) {
      const std::string line = log.substr(at, log.find('\n', at) - at);
      if (line.find(" " + step + " ") != std::string::npos && line.find(subject) != std::string::npos)
        return line;
    }
    return std::string();
  };
  EXPECT_NE(lineOf("taken", "ada@example.org"), "") << log;
  EXPECT_NE(lineOf("sent", "250"), "") << log;
  EXPECT_NE(lineOf("received", "bytes by POP3"), "") << log;
  EXPECT_NE(lineOf("distributed", "eve@tavrik.example"), "") << log;
  EXPECT_EQ(log.find("secret"), std::string::npos);  // the login's password
}

// One instantiation per backend, named by BackendName so each test name shows its driver.
INSTANTIATE_TEST_SUITE_P(Drivers, ExchangeTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::xp
