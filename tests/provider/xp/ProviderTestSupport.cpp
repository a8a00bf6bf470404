/*
 * Builds the shared world the provider tests run in: a workgroup row and two users in a real test
 * database, a profile whose provider section points at that database, user max and a storage file,
 * and a ProviderApp wired to a recording link, the fixture's own host ports and a clock read from
 * the public `now` field. The transport provider is created on the first LogOn and kept for later
 * ones. Teardown releases the logon before shutting the provider down and only then destroys the
 * app. Free helpers build queued messages, write a storage file's incoming queue and list a
 * queue's subjects.
 */
#include "tests/provider/xp/ProviderTestSupport.h"

#include <gtest/gtest.h>

#include "db/Recordsets.h"
#include "provider/config/StorageFile.h"
#include "provider/xp/QueueStorage.h"
#include "tests/support/peers/LoopbackPeers.h"

namespace corvane::xp::test {

namespace {

// Returns the id the recordset holds after Update, so each call yields the new user's own id,
// which the fixture stores as maxId and adaId.
std::int32_t InsertUser(db::Database& db, const std::string& name, const std::string& mailbox) {
  db::UserRecordset rs(db);
  rs.AddNew();
  rs.m_Name = name;
  rs.m_Password = "pw";
  rs.m_Mailbox = mailbox;
  rs.Update();
  return rs.m_ID;
}

}  // namespace

ProviderFixture::ProviderFixture(corvane::test::Backend backend)
    : database_(backend),
      db_(database_.Connect()),
      registry_(dir_.filePath("registry.ini"), QSettings::IniFormat) {
  {
    db::WorkgroupRecordset rs(*db_);
    rs.AddNew();
    rs.m_Name = "Tavrik";
    rs.m_LoginName = "group";
    rs.m_LoginPassword = "secret";
    rs.m_Address = kDomain;
    rs.Update();
  }
  maxId = InsertUser(*db_, "Max", "max");
  adaId = InsertUser(*db_, "Ada", "ada");

  profile_ = std::make_shared<mapi::Profile>(PathOf("test.profile"));
  provider_ = profile_->AddProvider("crvxport", "Corvane");
  support_ = mapi::Ref<mapi::Support>::Adopt(new mapi::Support(profile_, provider_));
  // Points the provider section at this driver's test database; with no data source the logon
  // would have no workgroup to load.
  SetText(0x6610001E, database_.DataSource());
  // Selects max as the workstation's user; tests that change this tag to an id with no user see
  // the logon refused.
  SetLong(0x660E0003, maxId);
  SetLong(0x66080003, 0);  // ConnectAtStartup off unless a test wants it
  StorageFile(PathOf("queues.dat"));

  // Both ports come from the loopback helper, so a session reaches only a server that a test
  // starts on them.
  host_.smtpPort = corvane::test::FreeLoopbackPort();
  host_.pop3Port = corvane::test::FreeLoopbackPort();
  app_ = std::make_unique<ProviderApp>(registry_, std::make_unique<RecordingLink>(link_),
                                       StorageFileFactory(), host_);
  // Captures `this`, so a test moves the provider's time just by assigning `now`, and the clock
  // must not outlive the fixture.
  app_->clock = [this] { return now; };
}

ProviderFixture::~ProviderFixture() {
  // The logon goes first, then Shutdown on the provider, then the app they were built on; freeing
  // the app first would leave both objects pointing at a destroyed ProviderApp.
  logon_.Reset();
  if (xpProvider_) {
    xpProvider_->Shutdown(nullptr);
    xpProvider_.Reset();
  }
  app_.reset();
}

void ProviderFixture::SetLong(mapi::ULONG tag, mapi::LONG value) {
  // Copies the current section, or starts from an empty bag when the provider has none yet,
  // changes one property and writes the whole section back, so earlier settings are kept.
  mapi::PropertyBag section = profile_->Section(provider_) ? *profile_->Section(provider_)
                                                          : mapi::PropertyBag();
  section.SetLong(tag, value);
  profile_->SetSection(provider_, std::move(section));
}

void ProviderFixture::SetText(mapi::ULONG tag, const std::string& value) {
  mapi::PropertyBag section = profile_->Section(provider_) ? *profile_->Section(provider_)
                                                          : mapi::PropertyBag();
  section.SetText(tag, value);
  profile_->SetSection(provider_, std::move(section));
}

mapi::HRESULT ProviderFixture::LogOn(mapi::ULONG flags) {
  // Built on the first call only, so a second LogOn after TransportLogoff goes through the same
  // provider object.
  if (!xpProvider_) xpProvider_ = mapi::Ref<mapi::IXPProvider>::Adopt(new CXPProvider(*app_));
  logonFlags_ = flags;
  // The flags travel by pointer, and TransportLogon writes the provider's answer back into
  // logonFlags_, which LogonFlags() then reports.
  return xpProvider_->TransportLogon(support_.Get(), 0, "test", &logonFlags_, nullptr,
                                     logon_.Put());
}

std::string ProviderFixture::PathOf(const std::string& name) const {
  return dir_.filePath(QString::fromStdString(name)).toStdString();
}

void ProviderTest::SetUp() {
  // Skipping here, before the fixture is built, keeps a machine without the PostgreSQL cluster
  // from failing every parameterised case.
  if (!corvane::test::TestDatabase::Available(GetParam()))
    GTEST_SKIP() << "no PostgreSQL test cluster";
  corvane::test::EnsureQtApp();
  Fresh();
}

void ProviderTest::Fresh() {
  f_.reset();
  f_ = std::make_unique<ProviderFixture>(GetParam());
}

std::unique_ptr<Message> MakeMessage(const std::string& subject,
                                     const std::vector<std::pair<std::string, int>>& to,
                                     const std::vector<std::uint32_t>& attachmentSizes) {
  auto message = std::make_unique<Message>();
  message->subject = subject;
  message->body = "Body of " + subject;
  // A fixed date keeps every message built here identical from run to run.
  message->date = 1600000000;
  message->sender.name = "Grace";
  message->sender.address = "grace@example.org";
  for (const auto& [address, type] : to) {
    auto recipient = std::make_unique<Recipient>(type);
    recipient->name = "Name of " + address;
    recipient->address = address;
    message->recipients.push_back(std::move(recipient));
  }
  int n = 0;
  for (std::uint32_t size : attachmentSizes) {
    auto attachment = std::make_unique<Attachment>();
    attachment->fileName = "/tmp/folder/file" + std::to_string(++n) + ".bin";
    attachment->displayName = "File " + std::to_string(n);
    attachment->size = size;
    if (size) {
      attachment->data.reset(new std::uint8_t[size]);
      // Fills each byte with i*7+n truncated to 8 bits, so files differ: file 1 starts 1, 8, 15
      // and file 2 starts 2, 9, 16.
      for (std::uint32_t i = 0; i < size; ++i) attachment->data[i] = static_cast<std::uint8_t>(i * 7 + n);
    }
    message->attachments.push_back(std::move(attachment));
  }
  return message;
}

void WriteIncomingQueue(const std::string& path, MessageList messages) {
  MessageList outgoing;
  MessageList incoming;
  corvane::StorageFile file(outgoing, incoming);
  // ASSERT is allowed here only because the function returns void; a failed load returns before
  // anything is saved.
  ASSERT_EQ(file.Load(path), corvane::StorageFile::LoadResult::Loaded);
  for (auto& message : messages) incoming.push_back(std::move(message));
  ASSERT_TRUE(file.Save());
  // Closing releases the file, so the provider's own StorageFile can load it afterwards instead of
  // finding it held.
  file.Close();
}

std::vector<std::string> Subjects(const MessageList& queue) {
  std::vector<std::string> subjects;
  for (const auto& message : queue) subjects.push_back(message->subject);
  return subjects;
}

}  // namespace corvane::xp::test
