/*
 * Tests the dial-up service against a phonebook file of named entries, each with shell commands to
 * bring a link up, check it and take it down. RasService::Dial returns at once with a handle and
 * reports progress as DialEvent signals from the Qt event loop, so the tests wait on that loop for
 * the final state. GetConnectStatus, EnumConnections and HangUp then act on those handles.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/ras/Phonebook.h"
#include "platform/ras/RasService.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::ras {
namespace {

// Holds the state and error of one DialEvent; equality lets whole event lists be compared.
struct Event {
  std::uint32_t state;
  Error error;
  bool operator==(const Event&) const = default;
};

// gtest calls PrintTo to show Events in failure messages.
void PrintTo(const Event& e, std::ostream* os) { *os << "(" << e.state << ", " << e.error << ")"; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

DialParams Params(std::string entry) {
  DialParams params;
  params.entryName = std::move(entry);
  return params;
}

// An empty string means no command; an entry with no up command counts as always on.
PhonebookEntry Entry(std::string name, std::string up = {}, std::string check = {},
                     std::string down = {}) {
  PhonebookEntry e;
  e.name = std::move(name);
  e.up = std::move(up);
  e.check = std::move(check);
  e.down = std::move(down);
  return e;
}

class RasTest : public testing::Test {
 protected:
  // DialEvent is delivered from the Qt event loop, which needs an application object.
  void SetUp() override { test::EnsureQtApp(); }

  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  // Dials `name` and collects its events until the dial has ended.
  std::vector<Event> DialToEnd(const std::string& name, Handle& handle,
                               const std::string& user = {}, const std::string& password = {}) {
    std::vector<Event> events;
    // The lambda filters by handle, which it reads through the reference after Dial has filled it
    // in.
    auto connection = QObject::connect(&ras_, &RasService::DialEvent,
                                       [&](quint32 h, quint32 state, quint32 error) {
                                         if (h == handle) events.push_back({state, error});
                                       });
    DialParams params;
    params.entryName = name;
    params.userName = user;
    params.password = password;
    // Dial writes the new handle and returns 0; no event may fire before control returns to the
    // loop.
    EXPECT_EQ(ras_.Dial(params, handle), 0u);
    EXPECT_TRUE(events.empty()) << "progress comes from the event loop";
    // StateDisconnected ranks at or above StateConnected, so both success and failure end the
    // wait.
    EXPECT_TRUE(test::WaitUntil([&] { return !events.empty() && events.back().state >= StateConnected; }));
    // The connection must be removed before `events` leaves scope, because the lambda refers to
    // it.
    QObject::disconnect(connection);
    return events;
  }

  // Members are built in declaration order, so dir_ exists before phonebook_ takes its path, and
  // phonebook_ exists before ras_.
  QTemporaryDir dir_;
  Phonebook phonebook_{dir_.filePath("Tavrik/phonebook.ini").toStdString()};
  RasService ras_{phonebook_};
};

TEST_F(RasTest, PhonebookKeepsEntriesAndCredentialsPrivately) {
  std::vector<PhonebookEntry> entries;
  EXPECT_EQ(phonebook_.Entries(entries), 0u) << "no file is an empty phonebook";
  EXPECT_TRUE(entries.empty());

  ASSERT_TRUE(QDir().mkpath(dir_.filePath("Tavrik")));
  {
    std::ofstream out(Path("Tavrik/phonebook.ini"));
    // Comment lines, blank lines and spaces around keys and values are dropped; unknown keys stay
    // in the file.
    out << "# a comment\n[Office link]\n  up = nmcli connection up id Office  \n"
           "check=true\nmodem = /dev/ttyS0\n\n[LAN]\ntimeout = 30\n";
  }
  ASSERT_EQ(phonebook_.Entries(entries), 0u);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Office link");
  EXPECT_EQ(entries[0].up, "nmcli connection up id Office");
  EXPECT_EQ(entries[0].check, "true");
  // An entry with an up command is not always on; the LAN entry has none, so it is.
  EXPECT_FALSE(entries[0].AlwaysOn());
  EXPECT_TRUE(entries[1].AlwaysOn());
  EXPECT_EQ(entries[1].timeoutSeconds, 30);

  DialParams params;
  params.entryName = "Office link";
  params.userName = "max";
  // The password holds " = " to show that values are stored whole.
  params.password = "s3cret = yes";
  // false keeps the password, and the write also makes the file owner-only.
  ASSERT_EQ(phonebook_.SetEntryDialParams(params, false), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(phonebook_.Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_NE(ReadText(phonebook_.Path()).find("modem = /dev/ttyS0"), std::string::npos)
      << "keys this program does not know survive a rewrite";

  DialParams read;
  ASSERT_EQ(phonebook_.GetEntryDialParams("Office link", read), 0u);
  EXPECT_EQ(read.userName, "max");
  EXPECT_EQ(read.password, "s3cret = yes");
  // true drops the password but keeps the user name.
  ASSERT_EQ(phonebook_.SetEntryDialParams(params, true), 0u);
  ASSERT_EQ(phonebook_.GetEntryDialParams("Office link", read), 0u);
  EXPECT_EQ(read.userName, "max");
  EXPECT_EQ(read.password, "");
  EXPECT_EQ(phonebook_.GetEntryDialParams("office link", read), ErrorCannotFindEntry)
      << "names match exactly";
  EXPECT_EQ(phonebook_.SetEntryDialParams(Params("nowhere"), false), ErrorCannotFindEntry);
}

TEST_F(RasTest, DefaultPhonebookFollowsTheConfigurationFolder) {
  // qputenv stays in effect in the process for later tests.
  qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
  EXPECT_EQ(Phonebook::DefaultPath(), Path("Tavrik/phonebook.ini"));
}

TEST_F(RasTest, DialReportsTheStatesOfEachOutcome) {
  std::string marker = Path("credentials");
  ASSERT_EQ(phonebook_.Write({
                Entry("ok", "printf '%s:%s' \"$CORVANE_USER\" \"$CORVANE_PASSWORD\" > '" + marker + "'"),
                Entry("fails", "exit 1"),
                Entry("busy", "exit 2", "exit 1"),
                Entry("busy but up", "exit 2", "exit 0"),
                Entry("lan"),
            }),
            0u);
  // Every dial that runs an up command reports opening the port and then dialling before its final
  // state.
  const Event opening{StateOpenPort, 0}, dialing{StateConnectDevice, 0};
  struct Case {
    const char* entry;
    std::vector<Event> events;
    ConnectStatus status;
  } cases[] = {
      {"ok", {opening, dialing, {StateConnected, 0}}, {StateConnected, 0}},
      {"fails", {opening, dialing, {StateDisconnected, ErrorFromDevice}}, {StateDisconnected, ErrorFromDevice}},
      {"busy", {opening, dialing, {StateDisconnected, ErrorPortAlreadyOpen}}, {StateDisconnected, ErrorPortAlreadyOpen}},
      {"busy but up", {opening, dialing, {StateDisconnected, ErrorPortAlreadyOpen}}, {StateConnected, ErrorPortAlreadyOpen}},
      {"lan", {opening, {StateConnected, 0}}, {StateConnected, 0}},
  };
  // "fails" has an up command that exits 1, reported as ErrorFromDevice. "busy" exits 2 and its
  // check fails, giving ErrorPortAlreadyOpen. For "busy but up" the check succeeds, so the event
  // still says disconnected while the status reports connected with the same error. "lan" has no
  // up command and so no dialling state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    Handle handle = 0;
    EXPECT_EQ(DialToEnd(c.entry, handle, "max", "pw"), c.events);
    ConnectStatus status;
    ASSERT_EQ(ras_.GetConnectStatus(handle, status), 0u);
    EXPECT_EQ(status.state, c.status.state);
    EXPECT_EQ(status.error, c.status.error);
  }
  // Only "ok" writes the marker, from the user and password it finds in its environment variables.
  EXPECT_EQ(ReadText(marker), "max:pw") << "credentials reach the command through its environment";

  Handle handle = 0;
  // An unknown entry fails at once, with no handle to wait on.
  EXPECT_EQ(ras_.Dial(Params("missing"), handle), ErrorCannotFindEntry);
}

TEST_F(RasTest, ActiveConnectionsBeyondTenAreAllListed) {
  std::vector<PhonebookEntry> entries;
  // Twelve always-on entries push the list past ten.
  for (int i = 0; i < 12; ++i) entries.push_back(Entry("lan " + std::to_string(i)));
  // Its check succeeds although this program never dialled it, so it is listed and given a handle.
  entries.push_back(Entry("up elsewhere", "exit 1", "exit 0"));
  // Its check fails, so it is never listed.
  entries.push_back(Entry("down", "exit 0", "exit 1"));
  // It has no check and is not dialled yet, so it is listed only after DialToEnd.
  entries.push_back(Entry("dialled here", "exit 0"));
  ASSERT_EQ(phonebook_.Write(entries), 0u);

  std::vector<Connection> connections;
  ASSERT_EQ(ras_.EnumConnections(connections), 0u);
  // The 12 LAN entries plus "up elsewhere" make 13.
  ASSERT_EQ(connections.size(), 13u);
  EXPECT_EQ(connections[12].entryName, "up elsewhere");
  const Handle adopted = connections[12].handle;

  Handle dialled = 0;
  DialToEnd("dialled here", dialled);
  ASSERT_EQ(ras_.EnumConnections(connections), 0u);
  ASSERT_EQ(connections.size(), 14u);
  // A handle is kept across enumerations.
  EXPECT_EQ(connections[12].handle, adopted) << "a link keeps its handle";
  EXPECT_EQ(connections[13].entryName, "dialled here");
  EXPECT_EQ(connections[13].handle, dialled);
}

TEST_F(RasTest, HangUpRunsTheDownCommandAndReleasesTheHandle) {
  std::string marker = Path("down-ran");
  // "link" touches a marker when taken down, "stuck" fails its down command, and "slow" never
  // finishes dialling.
  ASSERT_EQ(phonebook_.Write({Entry("link", "exit 0", {}, "touch '" + marker + "'"),
                              Entry("stuck", "exit 0", {}, "exit 3"),
                              Entry("slow", "sleep 30", {}, "touch '" + marker + ".slow'")}),
            0u);
  Handle handle = 0;
  DialToEnd("link", handle);
  // HangUp runs the down command before it returns, so the marker already exists.
  EXPECT_EQ(ras_.HangUp(handle), 0u);
  EXPECT_EQ(ReadText(marker), "");
  EXPECT_TRUE(std::ifstream(marker).good());
  ConnectStatus status;
  // After HangUp both calls reject the handle.
  EXPECT_EQ(ras_.GetConnectStatus(handle, status), ErrorInvalidHandle);
  EXPECT_EQ(ras_.HangUp(handle), ErrorInvalidHandle);

  DialToEnd("stuck", handle);
  // A failing down command gives ErrorFromDevice.
  EXPECT_EQ(ras_.HangUp(handle), ErrorFromDevice);

  // Hanging up a dial in progress stops its command; no event follows.
  std::vector<Event> events;
  QObject::connect(&ras_, &RasService::DialEvent,
                   [&](quint32, quint32 state, quint32 error) { events.push_back({state, error}); });
  ASSERT_EQ(ras_.Dial(Params("slow"), handle), 0u);
  // Two events mean the up command is running.
  ASSERT_TRUE(test::WaitUntil([&] { return events.size() == 2; }));
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ras_.HangUp(handle), 0u);
  // HangUp must stop the sleeping command rather than wait out its 30 seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The down command still runs.
  EXPECT_TRUE(std::ifstream(marker + ".slow").good());
  // WaitUntil returning false shows that no further event arrived within 300 ms.
  EXPECT_FALSE(test::WaitUntil([&] { return events.size() > 2; }, std::chrono::milliseconds(300)));
}

TEST_F(RasTest, ADialThatOutlastsItsEntrysTimeoutEnds) {
  PhonebookEntry slow = Entry("slow", "sleep 30");
  // One second, well below the up command's sleep.
  slow.timeoutSeconds = 1;
  ASSERT_EQ(phonebook_.Write({slow}), 0u);
  Handle handle = 0;
  auto events = DialToEnd("slow", handle);
  // The timeout ends the dial, with ErrorTimedOut in the last event.
  EXPECT_EQ(events.back(), (Event{StateDisconnected, ErrorTimedOut}));
}

}  // namespace
}  // namespace corvane::ras
