/*
 * Tests DialUpConnection and HangUpPolicy against a RasService whose phonebook entries carry shell
 * commands to bring a link up, check it and take it down. Marker files in a temporary directory
 * show which of these commands ran. FakeClock moves time only when a test advances it or when the
 * code under test waits for events, so idle minutes and wait rounds can be checked to the
 * millisecond. RecordingPresenter answers message boxes from a script and records their texts and
 * times, and ScriptedPrompts stands in for the Connect To and Connecting dialogs. The fixture
 * builds all of these in declaration order and shares them with the connection under test.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "provider/connection/DialUpConnection.h"
#include "provider/connection/HangUpPolicy.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::connection {
namespace {

using ui::Answer;

// Time that passes only when the code under test waits for events.
class FakeClock final : public Clock {
 public:
  // Now is a fixed base plus whole seconds of ms_, so 1999 ms past the start still reads as the
  // base plus 1.
  std::time_t Now() override { return 1'700'000'000 + ms_ / 1000; }
  std::int64_t Milliseconds() override { return ms_; }
  // Each wait step advances at most one second, whatever maxMs asks for, and then calls onTick. A
  // 15-second wait therefore runs as fifteen ticks, which lets a test end the sessions at an exact
  // millisecond.
  void ProcessEvents(std::int64_t maxMs) override {
    ms_ += std::min<std::int64_t>(maxMs, 1000);
    if (onTick) onTick(ms_);
  }
  // Advance moves time without calling onTick, for idle periods that pass outside any wait.
  void Advance(std::int64_t ms) { ms_ += ms; }

  // Called with the new time after each wait step, so a test can change state such as busy_ while
  // the code under test is waiting.
  std::function<void(std::int64_t)> onTick;

 private:
  std::int64_t ms_ = 0;
};

// Answers from a script and notes what was asked, and when.
class RecordingPresenter final : public ui::MessagePresenter {
 public:
  explicit RecordingPresenter(Clock& clock) : clock_(clock) {}
  // The text and the current fake time are recorded before answering. Once the script is used up,
  // the headless presenter's default answer for the offered buttons is returned.
  Answer Show(const ui::MessageRequest& request) override {
    texts.push_back(request.text);
    times.push_back(clock_.Milliseconds());
    if (script.empty()) return ui::HeadlessPresenter::DefaultAnswer(request.buttons);
    Answer a = script.front();
    script.pop_front();
    return a;
  }

  // Answers are taken from the front, one for each box shown.
  std::deque<Answer> script;
  std::vector<std::string> texts;
  std::vector<std::int64_t> times;

 private:
  Clock& clock_;
};

// The dialogs as a script: what "Connect To" answers, and whether
// "Connecting..." waits for the dial or is cancelled once it has started.
class ScriptedPrompts final : public DialUpPrompts {
 public:
  explicit ScriptedPrompts(ui::MessagePresenter& presenter) : headless_(presenter) {}
  bool Interactive() const override { return interactive; }
  // Each showing is counted. A false connectToAnswer acts as Cancel and leaves params untouched.
  // Otherwise the typed credentials and the save choice are written back as a user would have
  // entered them.
  bool ConnectTo(ras::DialParams& params, bool& savePassword) override {
    ++connectToShown;
    if (!connectToAnswer) return false;
    params.userName = typedUser;
    params.password = typedPassword;
    savePassword = typedSave;
    return true;
  }
  // Without cancelling, the headless prompts do the dial. With cancelling, the dial is started and
  // awaited until the service reports the device being connected, and false is then returned with
  // the handle set. The code under test is thus left with a started dial to hang up.
  bool Connecting(ras::RasService& ras, const ras::DialParams& params,
                  ras::Handle& handle) override {
    ++connectingShown;
    if (!cancelConnecting) return headless_.Connecting(ras, params, handle);
    // Cancelled while the link is being brought up.
    bool dialling = false;
    // The listener is connected before Dial so the event cannot be missed. It is disconnected
    // before returning because it captures the local flag by reference.
    auto connection = QObject::connect(&ras, &ras::RasService::DialEvent,
                                       [&](quint32, quint32 state, quint32) {
                                         dialling = state == ras::StateConnectDevice;
                                       });
    EXPECT_EQ(ras.Dial(params, handle), 0u);
    EXPECT_TRUE(test::WaitUntil([&] { return dialling; }));
    QObject::disconnect(connection);
    return false;
  }

  bool interactive = true;
  bool connectToAnswer = true;
  std::string typedUser = "typed", typedPassword = "typed-pw";
  bool typedSave = false;
  bool cancelConnecting = false;
  // Tests reset these counters themselves between cases.
  int connectToShown = 0;
  int connectingShown = 0;

 private:
  HeadlessPrompts headless_;
};

// Builds a phonebook entry from its name and the commands that bring the link up, check it and
// take it down. Any command left empty stays empty.
ras::PhonebookEntry Entry(std::string name, std::string up = {}, std::string check = {},
                          std::string down = {}) {
  ras::PhonebookEntry e;
  e.name = std::move(name);
  e.up = std::move(up);
  e.check = std::move(check);
  e.down = std::move(down);
  return e;
}

// Sends this process's stderr (the log) to `path` while it lives.
class StderrCapture {
 public:
  // saved_ keeps a duplicate of the original descriptor 2 so the destructor can put it back.
  // O_TRUNC makes each capture start from an empty file.
  explicit StderrCapture(const std::string& path) : saved_(::dup(2)) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  // Descriptor 2 has to be restored before the file is read, which is why the tests close the
  // capture's scope first.
  ~StderrCapture() {
    ::dup2(saved_, 2);
    ::close(saved_);
  }

 private:
  int saved_;
};

// Reads a whole file into a string. A file that does not exist reads as empty.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Members are initialised in declaration order, and each depends on those above it. The phonebook
// path needs dir_, the service needs the phonebook, the presenter the clock, the prompts the
// presenter, and dialUp_ all of them. dialUp_'s callback reads busy_ at every call, so a test may
// change it at any time.
class DialUpTest : public testing::Test {
 protected:
  void SetUp() override { test::EnsureQtApp(); }

  std::string Marker(const char* name) const { return dir_.filePath(name).toStdString(); }
  std::string Text(int id, std::string_view arg = {}) const { return strings::Format(id, arg); }

  // Replaces the entries in the phonebook file. A write error fails the current test.
  void Phonebook(std::vector<ras::PhonebookEntry> entries) {
    ASSERT_EQ(phonebook_.Write(entries), 0u);
  }

  QTemporaryDir dir_;
  ras::Phonebook phonebook_{dir_.filePath("phonebook.ini").toStdString()};
  ras::RasService ras_{phonebook_};
  FakeClock clock_;
  RecordingPresenter boxes_{clock_};
  ScriptedPrompts prompts_{boxes_};
  bool busy_ = false;
  DialUpConnection dialUp_{ras_, phonebook_, clock_, boxes_, prompts_, [this] { return busy_; }};
};

TEST_F(DialUpTest, ALinkAlreadyUpIsAdoptedWithoutDialling) {
  std::vector<ras::PhonebookEntry> entries;
  // More than ten links up, the one wanted last.
  for (int i = 0; i < 12; ++i) entries.push_back(Entry("lan " + std::to_string(i)));
  // Office's up command would leave the "dialled" marker and its check succeeds. Adoption
  // therefore shows as the marker staying absent and no dialog being counted.
  entries.push_back(Entry("Office", "touch '" + Marker("dialled") + "'", "exit 0"));
  Phonebook(entries);
  EXPECT_TRUE(dialUp_.EnsureDialUp("Office", false));
  EXPECT_TRUE(dialUp_.IsConnected());
  EXPECT_EQ(prompts_.connectToShown + prompts_.connectingShown, 0);
  EXPECT_FALSE(std::ifstream(Marker("dialled")).good());
  EXPECT_TRUE(dialUp_.EnsureDialUp("Office", false)) << "a held link is enough";
  EXPECT_FALSE(dialUp_.FindExistingConnection("office")) << "names match exactly";

  // EnumDialUpEntries appends to what the vector already holds: "kept" plus thirteen entries makes
  // fourteen, in phonebook order, with no box shown.
  std::vector<std::string> names = {"kept"};
  EnumDialUpEntries(phonebook_, boxes_, names);
  ASSERT_EQ(names.size(), 14u);
  EXPECT_EQ(names.front(), "kept");
  EXPECT_EQ(names.back(), "Office");
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(DialUpTest, DiallingAsksForCredentialsUnlessSilent) {
  // The up command writes user:password from the environment into the marker, so the file shows
  // which credentials the dial used. The check tests for the file, and the down command removes
  // it.
  auto up = "printf '%s:%s' \"$CORVANE_USER\" \"$CORVANE_PASSWORD\" > '" + Marker("up") + "'";
  auto link = Entry("Office", up, "test -f '" + Marker("up") + "'", "rm '" + Marker("up") + "'");
  link.user = "stored";
  link.password = "stored-pw";
  Phonebook({link});

  struct Case {
    const char* name;
    bool silent;
    bool interactive;
    bool save;
    int connectToShown;
    std::string credentials;
    std::string storedPassword;
  } cases[] = {
      {"silent", true, true, false, 0, "stored:stored-pw", "stored-pw"},
      {"asked", false, true, false, 1, "typed:typed-pw", "stored-pw"},
      {"asked_and_saved", false, true, true, 1, "typed:typed-pw", "typed-pw"},
      {"no_display", false, false, false, 0, "typed:typed-pw", "typed-pw"},
  };
  // The cases run in order on one phonebook and carry state. asked_and_saved stores the typed
  // credentials, which is why no_display, with no dialog to ask, dials with typed:typed-pw and
  // finds typed-pw stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts_.connectToShown = 0;
    prompts_.interactive = c.interactive;
    prompts_.typedSave = c.save;
    std::string logged;
    {
      StderrCapture capture(Marker("log"));
      EXPECT_TRUE(dialUp_.EnsureDialUp("Office", c.silent));
    }
    logged = ReadText(Marker("log"));
    EXPECT_EQ(prompts_.connectToShown, c.connectToShown);
    EXPECT_EQ(ReadText(Marker("up")), c.credentials);
    ras::DialParams stored;
    ASSERT_EQ(phonebook_.GetEntryDialParams("Office", stored), 0u);
    EXPECT_EQ(stored.password, c.storedPassword);
    // Only a non-silent dial without a display writes the headless notice: the entry's formatted
    // text followed by a newline. Every other case must log nothing at all.
    if (!c.interactive && !c.silent) {
      EXPECT_NE(logged.find(Text(strings::IDS_DIALUP_HEADLESS, "Office") + "\n"), std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    // Both passwords contain "pw", so this one search covers them.
    EXPECT_EQ(logged.find("pw"), std::string::npos) << "no password in the log";
    dialUp_.HangUp();
    EXPECT_FALSE(dialUp_.IsConnected());
    EXPECT_FALSE(std::ifstream(Marker("up")).good()) << "hang-up ran the down command";
  }
  EXPECT_TRUE(boxes_.texts.empty());
}

TEST_F(DialUpTest, FailedAndCancelledDialsLeaveNoLink) {
  // up creates the "up" marker, isUp tests for it, and down removes it and leaves a "down" marker.
  // The cases can thus tell whether a hang-up ran.
  const std::string up = "touch '" + Marker("up") + "'";
  const std::string isUp = "test -f '" + Marker("up") + "'";
  const std::string down = "rm -f '" + Marker("up") + "'; touch '" + Marker("down") + "'";
  // The up commands' exit statuses drive the cases. Exit 1 with a failing check is expected as a
  // connect failure, and exit 2 as the modem in use. Exit 2 whose check still passes counts as a
  // link that came up.
  Phonebook({
      Entry("ok", up, isUp, down),
      Entry("slow", "sleep 30", isUp, down),
      Entry("fails", "exit 1", "exit 1"),
      Entry("busy", "exit 2", "exit 1"),
      Entry("busy but up", up + "; exit 2", isUp, down),
  });
  struct Case {
    const char* name;
    const char* entry;
    bool cancelConnectTo;
    bool cancelConnecting;
    bool result;
    std::vector<std::string> texts;
    bool downRan;
  } cases[] = {
      {"connect_to_cancelled", "ok", true, false, false, {}, false},
      {"connecting_cancelled", "slow", false, true, false, {}, true},
      {"dial_fails", "fails", false, false, false,
       {Text(strings::IDS_DIALUP_CONNECT_FAILED, "fails")}, false},
      {"port_busy", "busy", false, false, false, {Text(strings::IDS_MODEM_IN_USE, "busy")}, false},
      {"port_busy_link_up", "busy but up", false, false, true, {}, false},
      {"no_such_entry", "nowhere", false, false, false,
       {Text(strings::IDS_DIALUP_PARAMS_FAILED, "nowhere")}, false},
  };
  // Markers and recorded texts are reset for each case, and HangUp ends each case, so no case sees
  // a link or file left by the one before. std::remove on a missing file simply fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(Marker("up").c_str());
    std::remove(Marker("down").c_str());
    boxes_.texts.clear();
    prompts_.connectToAnswer = !c.cancelConnectTo;
    prompts_.cancelConnecting = c.cancelConnecting;
    EXPECT_EQ(dialUp_.EnsureDialUp(c.entry, false), c.result);
    EXPECT_EQ(dialUp_.IsConnected(), c.result);
    EXPECT_EQ(boxes_.texts, c.texts);
    if (c.cancelConnectTo) {
      EXPECT_FALSE(std::ifstream(Marker("up")).good()) << "nothing dialled";
    }
    // Only the cancelled Connecting dialog expects the down command to have run before the case's
    // own HangUp. The successful link is checked here while still up.
    EXPECT_EQ(std::ifstream(Marker("down")).good(), c.downRan);
    dialUp_.HangUp();
  }
}

TEST_F(DialUpTest, AFailedHangUpIsReportedAndTheLinkLetGo) {
  // stuck comes up at once with no check command, and its down command fails. HangUp then shows
  // the failure once and still reports the link gone.
  Phonebook({Entry("stuck", "exit 0", {}, "exit 1")});
  ASSERT_TRUE(dialUp_.EnsureDialUp("stuck", true));
  dialUp_.HangUp();
  EXPECT_FALSE(dialUp_.IsConnected());
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{Text(strings::IDS_HANGUP_FAILED)});
}

// IdleMinutes stays -1 until a session has started, however much time passes. After that it counts
// whole minutes: 179 000 ms is 2.98 minutes and reads as 2.
TEST_F(DialUpTest, IdleMinutesCountFromTheLastSessionStart) {
  EXPECT_EQ(dialUp_.IdleMinutes(), -1);
  clock_.Advance(3'600'000);
  EXPECT_EQ(dialUp_.IdleMinutes(), -1) << "no session has started yet";
  dialUp_.SessionStarted();
  EXPECT_EQ(dialUp_.IdleMinutes(), 0);
  clock_.Advance(179'000);
  EXPECT_EQ(dialUp_.IdleMinutes(), 2);
}

TEST_F(DialUpTest, IdleHangUpFollowsTheSettingsAndADeclineLastsTheLogon) {
  Phonebook({Entry("lan")});
  // HangUpSettings by position, going by the case names below: modem, automatic disconnect, idle
  // minutes and asking first.
  const HangUpSettings on{true, true, 2, false};
  struct Case {
    const char* name;
    HangUpSettings settings;
    bool sessionStarted;
    std::int64_t idleMs;
    bool busy;
    bool hungUp;
  } cases[] = {
      {"idle_long_enough", on, true, 120'000, false, true},
      {"not_yet", on, true, 119'000, false, false},
      {"no_session_yet", {true, true, 0, false}, false, 0, false, false},
      {"auto_disconnect_off", {true, false, 2, false}, true, 600'000, false, false},
      {"no_modem", {false, true, 2, false}, true, 600'000, false, false},
      {"sessions_busy", on, true, 600'000, true, false},
  };
  // Each case uses its own connection with the case's busy answer and a fresh policy. At 2 idle
  // minutes, 120 000 ms hangs up, while 119 000 ms, one whole minute, does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DialUpConnection dialUp(ras_, phonebook_, clock_, boxes_, prompts_, [&] { return c.busy; });
    HangUpPolicy policy(boxes_, clock_);
    ASSERT_TRUE(dialUp.EnsureDialUp("lan", true));
    if (c.sessionStarted) dialUp.SessionStarted();
    clock_.Advance(c.idleMs);
    policy.Idle(dialUp, c.settings);
    EXPECT_EQ(dialUp.IsConnected(), !c.hungUp);
    dialUp.HangUp();
  }
  // Asking is off in every case above, so no box may have been shown.
  EXPECT_TRUE(boxes_.texts.empty());

  // Asking first: No once, and the logon neither asks nor hangs up again.
  HangUpPolicy policy(boxes_, clock_);
  ASSERT_TRUE(dialUp_.EnsureDialUp("lan", true));
  dialUp_.SessionStarted();
  clock_.Advance(600'000);
  const HangUpSettings asking{true, true, 2, true};
  boxes_.script = {Answer::No};
  policy.Idle(dialUp_, asking);
  policy.Idle(dialUp_, asking);
  EXPECT_TRUE(dialUp_.IsConnected());
  EXPECT_EQ(boxes_.texts, std::vector<std::string>{Text(strings::IDS_ASK_DISCONNECT)});
  // A fresh HangUpPolicy forgets the earlier No, so it asks again and the scripted Yes hangs up.
  HangUpPolicy nextLogon(boxes_, clock_);
  boxes_.script = {Answer::Yes};
  nextLogon.Idle(dialUp_, asking);
  EXPECT_FALSE(dialUp_.IsConnected());
}

TEST_F(DialUpTest, LogoffWaitsInRoundsOfFifteenSecondsForTheSessions) {
  Phonebook({Entry("lan")});
  // Automatic disconnect is off but asking is on, and the logoff still asks.
  const HangUpSettings asking{true, false, 2, true};
  const std::string ask = Text(strings::IDS_ASK_DISCONNECT_SHUTDOWN);
  const std::string wait = Text(strings::IDS_WAIT_FOR_SESSIONS);
  struct Case {
    const char* name;
    std::deque<Answer> answers;
    std::int64_t sessionsEndAt;  // -1: never
    std::vector<std::string> texts;
    std::vector<std::int64_t> times;  // of each question, from the start
    bool connected;
  } cases[] = {
      {"sessions_never_end", {Answer::Yes, Answer::Yes, Answer::Yes, Answer::No}, -1,
       {ask, wait, wait, wait}, {0, 15'000, 30'000, 45'000}, false},
      {"sessions_end_in_second_round", {Answer::Yes, Answer::Yes}, 20'000, {ask, wait}, {0, 15'000}, false},
      {"idle_at_once", {Answer::Yes}, 0, {ask}, {0}, false},
      {"stay_connected", {Answer::No}, -1, {ask}, {0}, true},
  };
  // After Yes to the first question, the policy waits in 15-second rounds and asks again after
  // each round that is still busy; Yes waits another round. In sessions_never_end, the final No at
  // 45 000 ms ends the waiting and the link is still hung up. A No to the first question keeps the
  // link and waits for nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(dialUp_.EnsureDialUp("lan", true));
    const std::int64_t start = clock_.Milliseconds();
    // busy_ starts true unless the sessions end at once. With -1 it stays true for good.
    busy_ = c.sessionsEndAt != 0;
    // onTick sees each one-second wait step. With sessionsEndAt 20 000, busy_ clears at exactly 20
    // 000 ms, during the second round.
    clock_.onTick = [&](std::int64_t now) {
      if (c.sessionsEndAt > 0 && now - start >= c.sessionsEndAt) busy_ = false;
    };
    boxes_.texts.clear();
    boxes_.times.clear();
    boxes_.script = c.answers;
    HangUpPolicy(boxes_, clock_).Logoff(dialUp_, asking);
    EXPECT_EQ(boxes_.texts, c.texts);
    std::vector<std::int64_t> times;
    // Times are taken relative to start because the shared clock keeps running across cases.
    for (auto t : boxes_.times) times.push_back(t - start);
    EXPECT_EQ(times, c.times);
    EXPECT_EQ(dialUp_.IsConnected(), c.connected);
    // Waiting stops as soon as the sessions end, leaving the clock at sessionsEndAt rather than at
    // the end of the round.
    if (c.sessionsEndAt > 0) {
      EXPECT_EQ(clock_.Milliseconds() - start, c.sessionsEndAt);
    }
    dialUp_.HangUp();
  }

  // Without a link nothing is asked and nothing waited for.
  boxes_.texts.clear();
  // busy_ is true here, yet nothing is shown: the check for a link comes before any question or
  // wait.
  busy_ = true;
  HangUpPolicy(boxes_, clock_).Logoff(dialUp_, asking);
  EXPECT_TRUE(boxes_.texts.empty());
}

}  // namespace
}  // namespace corvane::connection
