// Logon, the logon's small operations and the exchange schedule, on a real
// workgroup database of both drivers.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/strings/Strings.h"
#include "provider/config/StorageFile.h"
#include "tests/provider/xp/ProviderTestSupport.h"
#include "tests/support/peers/LoopbackPeers.h"
#include "tests/support/peers/ScriptedPOP3Server.h"
#include "tests/support/peers/ScriptedSMTPServer.h"

namespace corvane::xp {
namespace {

using mapi::ULONG;
using test::ProviderFixture;

class ProviderLogonTest : public test::ProviderTest {
 protected:
  ULONG StatusCode() {
    const mapi::StoredProp* status = f_->Support().StatusRow().Find(mapi::PR_STATUS_CODE);
    // A value no case expects, so a missing status code fails the comparison instead of passing as
    // zero.
    return status ? static_cast<ULONG>(status->number) : 0xDEADBEEF;
  }
};

TEST_P(ProviderLogonTest, LogonLoadsTheUserAndAsksForIdleAndPoll) {
  ASSERT_EQ(f_->LogOn(0x4), mapi::S_OK);
  ASSERT_TRUE(f_->HasLogon());
  // The caller's 0x4 is kept, and the provider adds the idle and poll requests to it.
  EXPECT_EQ(f_->LogonFlags(), 0x4u | mapi::LOGON_SP_IDLE | mapi::LOGON_SP_POLL);
  ASSERT_NE(f_->App().Settings().SelectedUser, nullptr);
  EXPECT_EQ(f_->App().Settings().SelectedUser->Mailbox, "max");
  EXPECT_TRUE(f_->Boxes().Shown().empty());
}

TEST_P(ProviderLogonTest, UnicodeIsRefusedBeforeTheProfileIsRead) {
  EXPECT_EQ(f_->LogOn(mapi::MAPI_UNICODE), mapi::MAPI_E_BAD_CHARWIDTH);
  EXPECT_FALSE(f_->HasLogon());
  EXPECT_FALSE(f_->App().Settings().IsLoaded());
  EXPECT_TRUE(f_->Boxes().Shown().empty());
}

TEST_P(ProviderLogonTest, AUserIdNamingNoUserShows1107AndMakesNoLogon) {
  // Ids come from inserts, so ada's id plus 100 names no user.
  f_->SetLong(0x660E0003, f_->adaId + 100);
  EXPECT_EQ(f_->LogOn(), mapi::MAPI_E_USER_CANCEL);
  EXPECT_FALSE(f_->HasLogon());
  EXPECT_EQ(f_->Boxes().Texts(),
            std::vector<std::string>{std::string(strings::Text(strings::IDS_NO_USER_FOR_MACHINE))});
}

TEST_P(ProviderLogonTest, NoStorageFileNameShows1074AndTheLogonGoesOn) {
  f_->StorageFile("");
  EXPECT_EQ(f_->LogOn(), mapi::S_OK);
  EXPECT_TRUE(f_->HasLogon());
  EXPECT_EQ(f_->Boxes().Texts(),
            std::vector<std::string>{std::string(strings::Text(strings::IDS_NO_STORAGE_FILE))});
}

TEST_P(ProviderLogonTest, AStorageFileHeldByAnotherUserIsRefused) {
  MessageList outgoing, incoming;
  StorageFile other(outgoing, incoming);
  // Another holder keeps queues.dat loaded, and the provider must then refuse the logon rather
  // than share the file.
  ASSERT_EQ(other.Load(f_->PathOf("queues.dat")), StorageFile::LoadResult::Loaded);
  EXPECT_EQ(f_->LogOn(), mapi::MAPI_E_USER_CANCEL);
  EXPECT_FALSE(f_->HasLogon());
}

TEST_P(ProviderLogonTest, SmallOperationsAnswerAsTheHostExpects) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  CXPLogon& logon = f_->Logon();

  // AddressTypes must leave flags as passed (0x77), report no UIDs and null the non-null uids
  // pointer.
  ULONG flags = 0x77, typeCount = 0, uidCount = 9;
  char** types = nullptr;
  mapi::MapiUid** uids = reinterpret_cast<mapi::MapiUid**>(&flags);
  ASSERT_EQ(logon.AddressTypes(&flags, &typeCount, &types, &uidCount, &uids), mapi::S_OK);
  ASSERT_EQ(typeCount, 1u);
  EXPECT_STREQ(types[0], "SMTP");
  EXPECT_EQ(uidCount, 0u);
  EXPECT_EQ(uids, nullptr);
  EXPECT_EQ(flags, 0x77u);

  ULONG count = 0;
  mapi::OptionData* options = nullptr;
  ASSERT_EQ(logon.RegisterOptions(&flags, &count, &options), mapi::S_OK);
  EXPECT_EQ(flags, 0u);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(options->flags, mapi::OPTION_TYPE_MESSAGE);
  EXPECT_STREQ(options->adrType, "SMTP");
  EXPECT_EQ(options->dllName, nullptr);
  EXPECT_EQ(options->optionsPropCount, 0u);
  // The options came from the MAPI allocator passed to the provider, so FreeBuffer releases them.
  mapi::FreeBuffer(options);

  ULONG objectType = 5;
  // Non-null on entry so the test sees OpenStatusEntry null it while refusing.
  mapi::IUnknown* status = reinterpret_cast<mapi::IUnknown*>(&objectType);
  EXPECT_EQ(logon.OpenStatusEntry(nullptr, 0, &objectType, &status), mapi::MAPI_E_NO_SUPPORT);
  EXPECT_EQ(status, nullptr);
  EXPECT_EQ(logon.EndMessage(2, &flags), mapi::S_OK);
  EXPECT_EQ(logon.ValidateState(0, 0), mapi::S_OK);
}

TEST_P(ProviderLogonTest, TransportNotifySetsTheStatusFromThisNotificationAlone) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  struct Case {
    const char* name;
    ULONG flags;
    ULONG status;
  };
  // Each direction adds its own bit to 0x1: inbound 0x00010000, outbound 0x00100000, so both
  // beginning gives 0x00110001; an end in the same call cancels a begin, and a beginning flush
  // counts as active.
  const Case cases[] = {
      {"outbound begins", mapi::NOTIFY_BEGIN_OUTBOUND, 0x00100001},
      // Outbound state is not kept from the previous notification.
      {"inbound ends", mapi::NOTIFY_END_INBOUND, 0x00000001},
      {"inbound begins", mapi::NOTIFY_BEGIN_INBOUND, 0x00010001},
      {"inbound begins and ends", mapi::NOTIFY_BEGIN_INBOUND | mapi::NOTIFY_END_INBOUND, 0x1},
      {"inbound ends, flush begins", mapi::NOTIFY_END_INBOUND | mapi::NOTIFY_BEGIN_INBOUND_FLUSH,
       0x00010001},
      {"outbound ends, flush begins",
       mapi::NOTIFY_END_OUTBOUND | mapi::NOTIFY_BEGIN_OUTBOUND_FLUSH, 0x00100001},
      {"both begin", mapi::NOTIFY_BEGIN_INBOUND | mapi::NOTIFY_BEGIN_OUTBOUND, 0x00110001},
      {"nothing", 0, 0x1},
  };
  for (const Case& c : cases) {
    ULONG flags = c.flags;
    EXPECT_EQ(f_->Logon().TransportNotify(&flags, nullptr), mapi::S_OK) << c.name;
    EXPECT_EQ(StatusCode(), c.status) << c.name;
  }
}

TEST_P(ProviderLogonTest, IdleConnectsAtStartupAndThenEveryConnectFreqWholeMinutes) {
  f_->UseModem(true);
  f_->SetLong(0x66080003, 1);  // ConnectAtStartup
  f_->ConnectOption(1);
  f_->SetLong(0x66020003, 30);  // ConnectFreq
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  CXPLogon& logon = f_->Logon();
  struct Step {
    std::time_t after;
    int dialUps;
  };
  // The first Idle connects for the start; the schedule counts from it.
  const Step steps[] = {{0, 1}, {29 * 60 + 59, 1}, {30 * 60, 2}, {30 * 60 + 1, 2},
                        {60 * 60 - 1, 2}, {60 * 60, 3}};
  for (const Step& step : steps) {
    f_->now = ProviderFixture::kStart + step.after;
    EXPECT_EQ(logon.Idle(0), mapi::S_OK);
    EXPECT_EQ(f_->LinkLog().dialUps, step.dialUps) << "at " << step.after << " s";
  }
  // Each Idle hands the hang-up rules to the link once, whether or not it dialled.
  EXPECT_EQ(f_->LinkLog().idleChecks, 6);
}

TEST_P(ProviderLogonTest, IdleCountsTheScheduleFromTheLogonWithoutStartupConnection) {
  f_->UseModem(true);
  f_->ConnectOption(1);
  f_->SetLong(0x66020003, 30);
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  // Without a startup connection the 30 minutes count from the logon at kStart, so 1799 s later
  // nothing has dialled yet.
  f_->now = ProviderFixture::kStart + 29 * 60 + 59;
  f_->Logon().Idle(0);
  EXPECT_EQ(f_->LinkLog().dialUps, 0);
  f_->now = ProviderFixture::kStart + 30 * 60;
  f_->Logon().Idle(0);
  EXPECT_EQ(f_->LinkLog().dialUps, 1);
}

TEST_P(ProviderLogonTest, OtherConnectOptionsConnectOnlyAtStartupFromIdle) {
  // Options 0 and 2 must ignore ConnectFreq, which at 1 minute would otherwise dial at 5 and 500
  // minutes too.
  for (int option : {0, 2}) {
    SCOPED_TRACE(option);
    Fresh();
    f_->UseModem(true);
    f_->SetLong(0x66080003, 1);
    f_->ConnectOption(option);
    f_->SetLong(0x66020003, 1);
    ASSERT_EQ(f_->LogOn(), mapi::S_OK);
    for (int minutes : {0, 5, 500}) {
      f_->now = ProviderFixture::kStart + minutes * 60;
      f_->Logon().Idle(0);
    }
    EXPECT_EQ(f_->LinkLog().dialUps, 1);
  }
}

TEST_P(ProviderLogonTest, EachLogonStartsTheHangUpRulesAfreshAndEachIdleAppliesThem) {
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  EXPECT_EQ(f_->LinkLog().logons, 1);
  f_->Logon().Idle(0);
  f_->Logon().Idle(0);
  EXPECT_EQ(f_->LinkLog().idleChecks, 2);
  // A second logon on the same provider must restart the link's hang-up rules, which the logons
  // count shows.
  ASSERT_EQ(f_->Logon().TransportLogoff(0), mapi::S_OK);
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  EXPECT_EQ(f_->LinkLog().logons, 2);
}

TEST_P(ProviderLogonTest, LogoffExchangesOnlyForConnectAtLogoffAndThenHangsUp) {
  for (int option : {1, 2}) {
    SCOPED_TRACE(option);
    Fresh();
    f_->UseModem(true);
    f_->ConnectOption(option);
    ASSERT_EQ(f_->LogOn(), mapi::S_OK);
    EXPECT_EQ(f_->Logon().TransportLogoff(0), mapi::S_OK);
    // Only option 2 exchanges at logoff; both options hang up once.
    EXPECT_EQ(f_->LinkLog().dialUps, option == 2 ? 1 : 0);
    EXPECT_EQ(f_->LinkLog().logoffs, 1);
  }
}

TEST_P(ProviderLogonTest, FlushQueuesExchangesAndReportsTheFlushedDirections) {
  f_->UseModem(true);
  f_->ConnectOption(1);
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  struct Case {
    ULONG flags;
    ULONG status;
  };
  const Case cases[] = {{mapi::FLUSH_DOWNLOAD, mapi::STATUS_INBOUND_FLUSH},
                        {mapi::FLUSH_UPLOAD, mapi::STATUS_OUTBOUND_FLUSH},
                        {mapi::FLUSH_UPLOAD | mapi::FLUSH_DOWNLOAD,
                         mapi::STATUS_INBOUND_FLUSH | mapi::STATUS_OUTBOUND_FLUSH}};
  int exchanges = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(f_->Logon().FlushQueues(0, 0, nullptr, c.flags), mapi::S_OK);
    // Every flush dials once, whatever directions it names, and the status shows only the flushed
    // directions.
    EXPECT_EQ(f_->LinkLog().dialUps, ++exchanges);
    EXPECT_EQ(StatusCode(), c.status);
  }
}

// The host waits while the flush bits show: they go once the sessions ended.
TEST_P(ProviderLogonTest, TheFlushBitsStayUntilTheExchangesSessionsEnded) {
  f_->UseModem(true);
  f_->SetText(0x6605001E, "127.0.0.1");  // HostAddress; nothing listens there
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  ULONG incoming = 0;
  const ULONG flush = mapi::STATUS_INBOUND_FLUSH | mapi::STATUS_OUTBOUND_FLUSH;

  // Down link: no session starts, so the next Poll or Idle ends the flush.
  for (const bool idle : {false, true}) {
    // The link stays down, so no session starts and the next Poll or Idle clears the bits.
    ASSERT_EQ(f_->Logon().FlushQueues(0, 0, nullptr, mapi::FLUSH_UPLOAD | mapi::FLUSH_DOWNLOAD),
              mapi::S_OK);
    EXPECT_EQ(StatusCode(), flush);
    EXPECT_EQ(idle ? f_->Logon().Idle(0) : f_->Logon().Poll(&incoming), mapi::S_OK);
    EXPECT_EQ(StatusCode() & flush, 0u);
  }

  // With the link up the sessions start against closed ports and keep the manager busy, so a Poll
  // cannot yet clear the bits.
  f_->LinkLog().up = true;
  ASSERT_EQ(f_->Logon().FlushQueues(0, 0, nullptr, mapi::FLUSH_UPLOAD | mapi::FLUSH_DOWNLOAD),
            mapi::S_OK);
  ASSERT_TRUE(f_->App().Manager().Busy());
  EXPECT_EQ(f_->Logon().Poll(&incoming), mapi::S_OK);
  EXPECT_EQ(StatusCode(), flush);
  // The last session's end clears them, and tells the host, with no call
  // from it.
  int notices = 0;
  f_->Support().SetNotice([&] { ++notices; });
  // The notice callback fires from the end of the last session, not from a host call, so waiting
  // for the manager to go idle is enough.
  ASSERT_TRUE(corvane::test::WaitUntil([&] { return !f_->App().Manager().Busy(); }));
  EXPECT_EQ(StatusCode() & flush, 0u);
  EXPECT_GT(notices, 0);
}

// The host learns from the status row, once the flush ended, whether a
// session of the flushed exchange failed; each flush starts clean. A
// message refused for good is no failure: its sender gets a notice.
TEST_P(ProviderLogonTest, AFlushedExchangeThatFailedSaysSoInTheStatusRow) {
  f_->UseModem(true);
  f_->SetText(0x6605001E, "127.0.0.1");  // HostAddress
  ASSERT_EQ(f_->LogOn(), mapi::S_OK);
  const ULONG flush = mapi::STATUS_INBOUND_FLUSH | mapi::STATUS_OUTBOUND_FLUSH;
  struct Case {
    const char* name;
    bool linkUp;
    bool pop3Listens;
    const char* password;  // the POP3 server's; the workgroup logs in with "secret"
    const char* failure;   // begins the status string; null: the exchange worked
    bool refuseRecipient = false;  // a queued message the SMTP host refuses for good
  };
  const Case cases[] = {
      {"login refused", true, true, "other", "POP3 session with 127.0.0.1 failed: "},
      {"clean", true, true, "secret", nullptr},
      {"no POP3 server", true, false, "secret", "the POP3 host 127.0.0.1 could not be reached"},
      {"clean after a connect failure", true, true, "secret", nullptr},
      {"no dial-up connection", false, true, "secret", "no connection to the Internet"},
      {"a message refused for good", true, true, "secret", nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    f_->LinkLog().up = c.linkUp;
    // The SMTP server refuses every RCPT with a permanent 550, which only the case with a queued
    // message reaches.
    corvane::test::ScriptedSMTPServer smtp({.replies = {{"RCPT", {"550 5.1.1 no such user\r\n"}}}});
    ASSERT_TRUE(smtp.Listen(f_->Host().smtpPort));
    corvane::test::ScriptedPOP3Server pop3({.password = c.password});
    if (c.pop3Listens) {
      ASSERT_TRUE(pop3.Listen(f_->Host().pop3Port));
    }
    if (c.refuseRecipient)
      f_->App().Manager().AppendOutgoing(test::MakeMessage("Refused", {{"nobody@elsewhere.example", 1}}), true);
    ASSERT_EQ(f_->Logon().FlushQueues(0, 0, nullptr, mapi::FLUSH_UPLOAD | mapi::FLUSH_DOWNLOAD),
              mapi::S_OK);
    EXPECT_EQ(StatusCode(), flush);
    ULONG incoming = 0;
    // The status changes only through Poll once the sessions ended, so the wait keeps polling
    // until the flush bits go.
    ASSERT_TRUE(corvane::test::WaitUntil([&] {
      f_->Logon().Poll(&incoming);
      return (StatusCode() & flush) == 0;
    }));
    const mapi::StoredProp* why = f_->Support().StatusRow().Find(mapi::PR_STATUS_STRING);
    ASSERT_NE(why, nullptr);
    if (c.failure) {
      EXPECT_EQ(StatusCode(), mapi::STATUS_FAILURE);
      // rfind from position 0 tests that the status string starts with the expected failure.
      EXPECT_EQ(why->bytes.rfind(c.failure, 0), 0u) << why->bytes;
      // The workgroup password must never appear in the status text shown to the host.
      EXPECT_EQ(why->bytes.find("secret"), std::string::npos) << why->bytes;
    } else {
      EXPECT_EQ(StatusCode(), 0u);
      EXPECT_EQ(why->bytes, "");
    }
    if (c.refuseRecipient) {
      EXPECT_TRUE(f_->App().Manager().Outgoing().empty());
      // The refused message leaves the queue, and the session ends with a single QUIT.
      EXPECT_EQ(std::count(smtp.Transcript().begin(), smtp.Transcript().end(), "QUIT"), 1);
    }
  }
}

// Runs every case once per database driver, each named after its backend.
INSTANTIATE_TEST_SUITE_P(Drivers, ProviderLogonTest, testing::ValuesIn(corvane::test::AllBackends()),
                         [](const auto& info) { return corvane::test::BackendName(info.param); });

}  // namespace
}  // namespace corvane::xp
