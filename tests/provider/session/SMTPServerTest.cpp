// The SMTP server role behind a listening session: what it answers, what it
// queues, and how it stands up to clients that do not follow the protocol.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTcpSocket>

#include <optional>

#include "provider/mime/TextRoutines.h"
#include "tests/provider/session/SessionTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::internet {
namespace {

using corvane::test::WaitUntil;
using test::TestOwner;

// A client that writes raw bytes and reads the reply lines.
class RawClient {
 public:
  // Connects from `from` (any loopback address; null: the system's choice).
  bool Connect(std::uint16_t port, const QHostAddress& from = {}) {
    // Binding first sets the client's source address, which the per-address limit test varies. A
    // failed bind returns false without connecting.
    if (!from.isNull() && !socket_.bind(from)) return false;
    bool connected = false;
    // The lambda captures the local `connected` by reference. Disconnecting every slot on the
    // signal before returning stops a later signal from writing to it after this frame is gone.
    QObject::connect(&socket_, &QTcpSocket::connected, [&connected] { connected = true; });
    socket_.connectToHost(QHostAddress::LocalHost, port);
    const bool done = WaitUntil([&] { return connected; });
    QObject::disconnect(&socket_, &QTcpSocket::connected, nullptr, nullptr);
    return done;
  }

  // Writes `bytes` in pieces of `writeSize` (0: at once), each flushed.
  void Send(std::string_view bytes, std::size_t writeSize = 0) {
    // A writeSize of 0 means a single write. For example, 10 bytes with writeSize 4 go as 4, 4 and
    // 2, because substr clips the last piece.
    if (writeSize == 0) writeSize = bytes.size();
    for (std::size_t i = 0; i < bytes.size(); i += writeSize) {
      const std::string_view piece = bytes.substr(i, writeSize);
      socket_.write(piece.data(), static_cast<qint64>(piece.size()));
      // Flushing each piece pushes it out at once, so the server sees the data split at these
      // boundaries rather than joined in Qt's buffer.
      socket_.flush();
    }
  }

  // The next reply line without its CR LF; none when none came in time.
  std::optional<std::string> Line() {
    // Reads accumulate in input_, so bytes after the first CR LF stay for later calls and several
    // reply lines are returned one per call. The wait is up to 10 seconds.
    const bool got = WaitUntil([&] {
      input_ += socket_.readAll().toStdString();
      return input_.find("\r\n") != std::string::npos;
    }, std::chrono::seconds(10));
    if (!got) return std::nullopt;
    // Only the first line and its two-byte CR LF are removed from input_.
    const std::size_t end = input_.find("\r\n");
    std::string line = input_.substr(0, end);
    input_.erase(0, end + 2);
    return line;
  }

  bool WaitClosed() {
    // Draining readAll while waiting keeps lines that arrived just before the close available to
    // Line.
    return WaitUntil([&] {
      input_ += socket_.readAll().toStdString();
      return socket_.state() == QAbstractSocket::UnconnectedState;
    });
  }

  QTcpSocket& Socket() { return socket_; }

 private:
  QTcpSocket socket_;
  std::string input_;
};

// The first line expected on every accepted session that is served.
const char kGreeting[] = "220 Tavrik Internet service ready";

class SMTPServerTest : public testing::Test {
 protected:
  void SetUp() override { test::PrepareSessionTest(); }

  // Starts the listener with the owner's limits.
  void Listen() {
    // The limits are copied in before OpenListener, so tests change owner_.limits before calling
    // Listen. Port 0 lets the system pick a free port, which ListeningPort reports.
    listener_ = owner_.NewClient();
    listener_->SetServerLimits(owner_.limits);
    listener_->SetPort(0);
    ASSERT_TRUE(listener_->OpenListener("127.0.0.1"));
  }

  // A client that has been greeted.
  std::unique_ptr<RawClient> Greeted() {
    auto client = std::make_unique<RawClient>();
    // EXPECT rather than ASSERT, since gtest's ASSERT macros need a function returning void; a
    // failure is still recorded.
    EXPECT_TRUE(client->Connect(listener_->ListeningPort()));
    EXPECT_EQ(client->Line(), kGreeting);
    return client;
  }

  TestOwner owner_;
  std::unique_ptr<SMTPSocket> listener_;
};

// The ".." line is dot-stuffed on the wire, and the received body must hold it with a single dot.
constexpr char kContent[] =
    "Date: Tue, 7 Jan 1997 10:20:30 +0100\r\n"
    "From: Sam <sam@far.test>\r\n"
    "Subject: Greetings\r\n"
    "\r\n"
    "First line\r\n"
    "..dot line\r\n"
    "last\r\n";

TEST_F(SMTPServerTest, TakesAMessageWhateverTheReads) {
  Listen();
  // The same exchange is sent in one write, byte by byte, and in 16- and 4096-byte pieces. The
  // server must parse commands and content however the reads split them.
  for (std::size_t writeSize : {0, 1, 16, 4096}) {
    SCOPED_TRACE("client writes of " + std::to_string(writeSize));
    // Cleared each round so that the counts checked below belong to this session.
    owner_.received.clear();
    owner_.queuedAtSecure.clear();
    auto client = Greeted();
    client->Send(std::string("HELO far.test\r\nMAIL FROM:<sam@far.test>\r\n"
                             "RCPT TO:<ann@office.test>\r\nRCPT CC:<bob@office.test>\r\nDATA\r\n") +
                     kContent + ".\r\nQUIT\r\n",
                 writeSize);
    // Seven replies in order: HELO ("250 Tavrik " with its trailing space), MAIL, two RCPT, DATA,
    // end of content, and QUIT.
    for (const char* reply : {"250 Tavrik ", "250 OK", "250 OK", "250 OK", "354 Start Mail Input",
                              "250 OK", "221 Internet Service closing transmission channel"})
      EXPECT_EQ(client->Line(), reply);
    EXPECT_TRUE(client->WaitClosed());

    ASSERT_EQ(owner_.received.size(), 1u);
    const Message& m = *owner_.received.front();
    EXPECT_EQ(m.sender.address, "sam@far.test");
    EXPECT_EQ(m.subject, "Greetings");
    EXPECT_EQ(m.date, *ParseDate("Tue, 7 Jan 1997 10:20:30 +0100"));
    EXPECT_NE(m.body.find("First line\r\n.dot line\r\nlast"), std::string::npos);
    ASSERT_EQ(m.recipients.size(), 2u);
    EXPECT_EQ(m.recipients.front()->address, "ann@office.test");
    // RCPT TO and RCPT CC give the recipient types To and Cc, in the order they were sent.
    EXPECT_EQ(m.recipients.front()->type, RecipientTo);
    EXPECT_EQ(m.recipients.back()->address, "bob@office.test");
    EXPECT_EQ(m.recipients.back()->type, RecipientCc);
    EXPECT_EQ(owner_.queuedAtSecure, std::vector<std::size_t>{1});
    // Waiting for serverSessions to empty keeps a finished session from being counted in the next
    // round.
    ASSERT_TRUE(WaitUntil([&] { return owner_.serverSessions.empty(); }));
  }
}

// One scripted exchange: the bytes sent after the greeting, the reply lines expected for them, and
// how many messages end up queued.
struct ExchangeCase {
  const char* name;
  std::string sent;                  // written at once, after the greeting
  std::vector<std::string> replies;  // expected, in order
  std::size_t queued;                // messages in the received queue afterwards
};

// Opens a transaction with one recipient; its three replies are kEnvelopeReplies.
std::string Envelope() { return "MAIL FROM:<s@far.test>\r\nRCPT TO:<a@office.test>\r\nDATA\r\n"; }
const std::vector<std::string> kEnvelopeReplies = {"250 OK", "250 OK", "354 Start Mail Input"};

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// `count` lines of `length` letters.
std::string Lines(int count, std::size_t length) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(length, 'c') + "\r\n";
  return s;
}

// Distinct addresses u0, u1, and so on, each on its own RCPT line.
std::string Recipients(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += "RCPT TO:<u" + std::to_string(i) + "@office.test>\r\n";
  return s;
}

TEST_F(SMTPServerTest, AnswersEveryCommandAndRefusesWhatItMustNotTake) {
  // Only content_over_size comes near this 4096-byte limit; its 6200 bytes get 552, and nothing is
  // queued.
  owner_.limits.maxMessageSize = 4096;
  // A command line of 510 characters before CR LF is accepted, and 511 gets "500 Line too long"
  // while the session goes on; content lines of 998 pass and 999 do not. The 101st recipient gets
  // 452. After a refused DATA, content lines are read as commands, hence three 500 replies. Only
  // CR LF . CR LF ends content, so the bare-LF dot and the MAIL after it stay in the body.
  const ExchangeCase cases[] = {
      {"lower_case_and_ehlo",
       "ehlo far.test\r\nhelo far.test\r\nmail from:<s@far.test>\r\nrcpt to:<a@office.test>\r\n"
       "data\r\nSubject: x\r\n\r\ny\r\n.\r\nnoop\r\nrset\r\n",
       {"250 Tavrik ", "250 Tavrik ", "250 OK", "250 OK", "354 Start Mail Input", "250 OK", "250 OK",
        "250 OK"},
       1},
      {"unknown_command", "VRFY root\r\nEXPN staff\r\nHELOX\r\n",
       {"500 Syntax error, command unrecognized", "500 Syntax error, command unrecognized",
        "500 Syntax error, command unrecognized"},
       0},
      {"data_without_mail", "DATA\r\n", {"503 Bad sequence of commands"}, 0},
      {"rcpt_without_mail", "RCPT TO:<a@office.test>\r\n", {"503 Bad sequence of commands"}, 0},
      {"content_without_mail", "DATA\r\nSubject: x\r\n\r\n.\r\n",
       {"503 Bad sequence of commands", "500 Syntax error, command unrecognized",
        "500 Syntax error, command unrecognized", "500 Syntax error, command unrecognized"},
       0},
      {"data_after_rset", "MAIL FROM:<s@far.test>\r\nRCPT TO:<a@office.test>\r\nRSET\r\nDATA\r\n",
       {"250 OK", "250 OK", "250 OK", "503 Bad sequence of commands"}, 0},
      {"data_without_recipients", "MAIL FROM:<s@far.test>\r\nDATA\r\n",
       {"250 OK", "554 No valid recipients"}, 0},
      {"rcpt_without_address", "MAIL FROM:<s@far.test>\r\nRCPT TO:\r\nRCPT\r\nRCPT TO:<>\r\n",
       {"250 OK", "501 Syntax error in parameters or arguments",
        "501 Syntax error in parameters or arguments", "501 Syntax error in parameters or arguments"},
       0},
      {"command_line_at_bound", "NOOP " + std::string(505, 'x') + "\r\n", {"250 OK"}, 0},
      {"command_line_over_bound", "NOOP " + std::string(506, 'x') + "\r\nNOOP\r\n",
       {"500 Line too long", "250 OK"}, 0},
      {"command_line_far_over_bound", std::string(200000, 'x') + "\r\nNOOP\r\n",
       {"500 Line too long", "250 OK"}, 0},
      {"text_line_at_bound", Envelope() + std::string(998, 'l') + "\r\n.\r\n",
       Join(kEnvelopeReplies, {"250 OK"}), 1},
      {"text_line_over_bound", Envelope() + std::string(999, 'l') + "\r\n.\r\nNOOP\r\n",
       Join(kEnvelopeReplies, {"500 Line too long", "250 OK"}), 0},
      {"content_over_size", Envelope() + Lines(100, 60) + ".\r\nNOOP\r\n",
       Join(kEnvelopeReplies, {"552 Message size exceeds fixed maximum message size", "250 OK"}), 0},
      {"hundred_recipients", "MAIL FROM:<s@far.test>\r\n" + Recipients(101),
       Join({"250 OK"}, Join(std::vector<std::string>(100, "250 OK"), {"452 Too many recipients"})),
       0},
      {"bare_lf_dot_lf_does_not_end", Envelope() + "Subject: x\r\n\r\na\n.\nMAIL FROM:<e@vil>\r\n.\r\n",
       Join(kEnvelopeReplies, {"250 OK"}), 1},
      {"two_messages", Envelope() + "Subject: 1\r\n\r\n.\r\n" + Envelope() + "Subject: 2\r\n\r\n.\r\n",
       Join(Join(kEnvelopeReplies, {"250 OK"}), Join(kEnvelopeReplies, {"250 OK"})), 2},
  };
  Listen();
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    owner_.received.clear();
    auto client = Greeted();
    client->Send(c.sent);
    // Line yields nullopt on timeout, which never equals an expected reply, so a missing reply
    // fails the check.
    for (const std::string& reply : c.replies) EXPECT_EQ(client->Line(), reply);
    EXPECT_EQ(owner_.received.size(), c.queued);
    // The session still serves, and ends normally.
    client->Send("NOOP\r\nQUIT\r\n");
    EXPECT_EQ(client->Line(), "250 OK");
    EXPECT_EQ(client->Line(), "221 Internet Service closing transmission channel");
    EXPECT_TRUE(client->WaitClosed());
  }
}

TEST_F(SMTPServerTest, SmugglingAttemptStaysInsideOneMessage) {
  Listen();
  auto client = Greeted();
  // Only CR LF . CR LF ends content. The bare-LF lines, a second envelope among them, stay inside
  // the first message, so exactly one message is queued, with subject "one" and one recipient.
  client->Send(Envelope() + "Subject: one\r\n\r\nbody\n.\nMAIL FROM:<e@vil>\nRCPT TO:<x@office.test>\n"
                            "DATA\nSubject: two\n\n\r\n.\r\n");
  for (const std::string& reply : Join(kEnvelopeReplies, {"250 OK"})) EXPECT_EQ(client->Line(), reply);
  ASSERT_EQ(owner_.received.size(), 1u);
  EXPECT_EQ(owner_.received.front()->subject, "one");
  EXPECT_EQ(owner_.received.front()->recipients.size(), 1u);
}

TEST_F(SMTPServerTest, MailboxListDecidesWhoReceives) {
  const std::vector<std::string> mailboxes = {"ann", "bob"};
  // Local parts are matched without regard to case (ANN is taken) and as a whole (annie is
  // refused). An address with no domain is refused. Accepted addresses keep the client's spelling,
  // and bob is kept twice, once as Cc and once as Bcc.
  owner_.mailboxes = &mailboxes;
  Listen();
  auto client = Greeted();
  client->Send(
      "MAIL FROM:<s@far.test>\r\nRCPT TO:<ANN@office.test>\r\nRCPT CC:<bob@office.test>\r\n"
      "RCPT BCC:<bob@office.test>\r\nRCPT TO:<eve@office.test>\r\nRCPT TO:<annie@office.test>\r\n"
      "RCPT TO:<ann>\r\nDATA\r\nSubject: s\r\n\r\n.\r\n");
  for (const char* reply : {"250 OK", "250 OK", "250 OK", "250 OK", "550 No such user here",
                            "550 No such user here", "550 No such user here", "354 Start Mail Input",
                            "250 OK"})
    EXPECT_EQ(client->Line(), reply);
  ASSERT_EQ(owner_.received.size(), 1u);
  std::vector<std::pair<std::int32_t, std::string>> got;
  for (const auto& r : owner_.received.front()->recipients) got.emplace_back(r->type, r->address);
  EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::string>>{
                     {RecipientTo, "ANN@office.test"},
                     {RecipientCc, "bob@office.test"},
                     {RecipientBcc, "bob@office.test"}}));
}

TEST_F(SMTPServerTest, AMessageThatCannotBeSecuredIsRefused) {
  // The first message gets the owner's false answer and is refused with 451, leaving only the
  // second in the queue.
  owner_.secureAnswers = {false, true};
  Listen();
  auto client = Greeted();
  client->Send(Envelope() + "Subject: 1\r\n\r\n.\r\n" + Envelope() + "Subject: 2\r\n\r\n.\r\n");
  for (const std::string& reply :
       Join(Join(kEnvelopeReplies, {"451 Requested action aborted: local error in processing"}),
            Join(kEnvelopeReplies, {"250 OK"})))
    EXPECT_EQ(client->Line(), reply);
  ASSERT_EQ(owner_.received.size(), 1u);
  EXPECT_EQ(owner_.received.front()->subject, "2");
}

TEST_F(SMTPServerTest, AnUnreadableDateGivesTheFixedTime) {
  Listen();
  auto client = Greeted();
  client->Send(Envelope() + "Date: someday\r\nSubject: s\r\n\r\nb\r\n.\r\n");
  for (const std::string& reply : Join(kEnvelopeReplies, {"250 OK"})) EXPECT_EQ(client->Line(), reply);
  ASSERT_EQ(owner_.received.size(), 1u);
  // An unparseable Date header does not refuse the message; the message gets UnreadableDate()
  // instead.
  EXPECT_EQ(owner_.received.front()->date, UnreadableDate());
}

TEST_F(SMTPServerTest, RefusesTheSessionOverTheLimitAndServesTheOthers) {
  // With three sessions open, a fourth connection gets 421 and is closed, while the open sessions
  // keep being served.
  owner_.limits.maxSessions = 3;
  Listen();
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(Greeted());

  RawClient refused;
  ASSERT_TRUE(refused.Connect(listener_->ListeningPort()));
  EXPECT_EQ(refused.Line(), "421 Tavrik Too many connections, closing transmission channel");
  EXPECT_TRUE(refused.WaitClosed());

  clients[0]->Send("QUIT\r\n");
  EXPECT_EQ(clients[0]->Line(), "221 Internet Service closing transmission channel");
  EXPECT_TRUE(clients[0]->WaitClosed());
  // Waiting until two sessions remain keeps the next connection from arriving before the listener
  // has released the closed one.
  ASSERT_TRUE(WaitUntil([&] { return owner_.serverSessions.size() == 2; }));
  auto next = Greeted();
  next->Send("NOOP\r\n");
  EXPECT_EQ(next->Line(), "250 OK");
  clients[1]->Send("NOOP\r\n");
  EXPECT_EQ(clients[1]->Line(), "250 OK");
}

TEST_F(SMTPServerTest, AClientThatNeverReadsCannotMakeTheListenerGrow) {
  Listen();
  {
    auto flood = Greeted();
    // Replies this side does not take stay in the kernel, as with a client
    // in another process.
    flood->Socket().setReadBufferSize(4096);
    std::string noops;
    for (int i = 0; i < 10000; ++i) noops += "NOOP\r\n";
    // Answering all of it unchecked would hold more than 80 MB of replies.
    const std::size_t maxSent = std::size_t{64} << 20;
    const std::size_t heapBefore = test::LiveHeapBytes();
    ASSERT_GT(heapBefore, 0u);
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sent < maxSent && std::chrono::steady_clock::now() < deadline) {
      // Keeps this side's own buffer small: only the listener's may grow.
      if (flood->Socket().bytesToWrite() < static_cast<qint64>(noops.size())) {
        // A new batch goes only while less than one batch is still waiting in this socket.
        flood->Send(noops);
        sent += noops.size();
      }
      QCoreApplication::processEvents();
    }
    const std::size_t heapAfter = test::LiveHeapBytes();
    // Subtracting min(heapAfter, heapBefore) gives 0 when the heap shrank, so the difference
    // cannot wrap. Growth must stay under 16 MiB.
    EXPECT_LT(heapAfter - std::min(heapAfter, heapBefore), std::size_t{16} << 20)
        << sent << " bytes of commands sent";
  }
  // The flooding client is destroyed at the end of the block; a new client must still be greeted
  // and answered.
  auto next = Greeted();
  next->Send("NOOP\r\n");
  EXPECT_EQ(next->Line(), "250 OK");
}

TEST_F(SMTPServerTest, OneClientAddressCannotTakeEverySession) {
  Listen();
  // Twenty clients of one host that say nothing: five are served, the rest
  // refused, and another host still gets in.
  std::vector<std::unique_ptr<RawClient>> silent;
  std::size_t greeted = 0;
  std::size_t refused = 0;
  for (int i = 0; i < 20; ++i) {
    silent.push_back(std::make_unique<RawClient>());
    ASSERT_TRUE(silent.back()->Connect(listener_->ListeningPort(), QHostAddress("127.0.0.2")));
    // A connection that gets neither line counts toward neither total, so the two checks below
    // catch that case as well.
    const std::optional<std::string> line = silent.back()->Line();
    if (line == kGreeting) ++greeted;
    if (line == "421 Tavrik Too many connections, closing transmission channel") ++refused;
  }
  EXPECT_EQ(greeted, 5u);
  EXPECT_EQ(refused, 15u);
  RawClient other;
  ASSERT_TRUE(other.Connect(listener_->ListeningPort(), QHostAddress("127.0.0.1")));
  EXPECT_EQ(other.Line(), kGreeting);
  other.Send("NOOP\r\n");
  EXPECT_EQ(other.Line(), "250 OK");
}

TEST_F(SMTPServerTest, AnAddressWithAControlCharacterIsRefused) {
  // Each case puts CR, NUL, TAB, ESC or DEL into the sender or a recipient. The NUL strings are
  // built with an explicit length so the embedded zero byte stays in.
  const struct {
    const char* name;
    std::string mail;
    std::string rcpt;
  } cases[] = {
      {"cr_in_sender", "MAIL FROM:<cr\rin@x.test>", ""},
      {"nul_in_sender", std::string("MAIL FROM:<nul\0in@x.test>", 26), ""},
      {"tab_in_sender", "MAIL FROM:<tab\tin@x.test>", ""},
      {"cr_in_recipient", "MAIL FROM:<sam@far.test>", "RCPT TO:<bob\r@office.test>"},
      {"nul_in_recipient", "MAIL FROM:<sam@far.test>", std::string("RCPT TO:<bob\0@office.test>", 26)},
      {"escape_in_recipient", "MAIL FROM:<sam@far.test>", "RCPT TO:<bob\x1b@office.test>"},
      {"delete_in_recipient", "MAIL FROM:<sam@far.test>", "RCPT TO:<bob\x7f@office.test>"},
  };
  Listen();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = Greeted();
    client->Send(c.mail + "\r\n");
    if (!c.rcpt.empty()) {
      EXPECT_EQ(client->Line(), "250 OK");
      client->Send(c.rcpt + "\r\n");
    }
    EXPECT_EQ(client->Line(), "501 Syntax error in parameters or arguments");
    // Nothing was opened or added: the message cannot go on.
    client->Send("DATA\r\n");
    // Any reply passes except one that begins with 354.
    EXPECT_NE(client->Line().value_or("").rfind("354", 0), 0u);
    client->Send("QUIT\r\n");
    EXPECT_TRUE(client->WaitClosed());
  }
  // No case leaves a queued message.
  EXPECT_TRUE(owner_.received.empty());
}

TEST_F(SMTPServerTest, ClientsThatStopTalkingAreClosed) {
  // The short idle timeout makes a greeted client that sends nothing get 421 and be closed.
  owner_.limits.idleTimeout = std::chrono::milliseconds(300);
  Listen();
  {
    auto idle = Greeted();
    EXPECT_EQ(idle->Line(), "421 Tavrik Timeout, closing transmission channel");
    EXPECT_TRUE(idle->WaitClosed());
  }
  {
    // Gone in the middle of a message's content: nothing is queued.
    auto gone = Greeted();
    gone->Send(Envelope() + "Subject: half\r\n\r\nsome");
    for (const std::string& reply : kEnvelopeReplies) EXPECT_EQ(gone->Line(), reply);
    // abort drops the connection at once, in the middle of the content and before any terminating
    // dot line.
    gone->Socket().abort();
  }
  // Both the idle session and the aborted one end as Ended, and the half-sent content is never
  // queued.
  ASSERT_TRUE(WaitUntil([&] { return owner_.ends.size() == 2; }));
  EXPECT_EQ(owner_.ends, (std::vector<SessionEnd>{SessionEnd::Ended, SessionEnd::Ended}));
  EXPECT_TRUE(owner_.serverSessions.empty());
  EXPECT_TRUE(owner_.received.empty());
}

}  // namespace
}  // namespace corvane::internet
