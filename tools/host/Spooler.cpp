#include "tools/host/Spooler.h"

#include <dlfcn.h>

#include <cstdio>

#include "platform/log/Log.h"
#include "platform/log/Progress.h"
#include "platform/mapi/MapiMemory.h"
#include "platform/mapi/MapiObjects.h"
#include "platform/ui/MessageBox.h"
#include "tools/host/MapiMessages.h"

namespace corvane::host {
namespace {

constexpr mapi::ULONG kSpiVersion = 0x00010010;

std::string Hex(mapi::HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

}  // namespace

Spooler::Spooler(std::shared_ptr<mapi::Profile> profile, mapi::MapiUid provider, std::string profileName,
                 Mailbox& mailbox)
    : profile_(std::move(profile)), providerUid_(provider), profileName_(std::move(profileName)),
      mailbox_(mailbox) {}

Spooler::~Spooler() { Stop(); }

bool Spooler::Start(const std::string& library) {
  library_ = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library_) {
    log::Line("provider library " + library + ": " + ::dlerror());
    return false;
  }
  // The provider's boxes go through this process's presenter, from its
  // first message on.
  if (auto handOver = reinterpret_cast<void (*)(ui::PresenterSource)>(::dlsym(library_, "SetHostPresenter")))
    handOver(&ui::Presenter);
  auto init = reinterpret_cast<mapi::XPProviderInitFn>(::dlsym(library_, "XPProviderInit"));
  if (!init) {
    log::Line("provider library " + library + ": no XPProviderInit");
    return false;
  }
  mapi::ULONG version = 0;
  mapi::HRESULT hr = init(nullptr, nullptr, mapi::AllocateBuffer, mapi::AllocateMore, mapi::FreeBuffer, 0,
                          kSpiVersion, &version, provider_.Put());
  if (mapi::Failed(hr) || !provider_) {
    log::Line("XPProviderInit failed: " + Hex(hr));
    return false;
  }
  support_ = mapi::Ref<mapi::Support>::Adopt(new mapi::Support(profile_, providerUid_));
  support_->SetCommit([this] {
    providerCommits_ = true;
    return CommitDelivered();
  });
  // Told from inside a provider call: answered once the call has returned.
  support_->SetNotice([this] {
    if (noticePending_) return;
    noticePending_ = true;
    QMetaObject::invokeMethod(
        &noticeContext_,
        [this] {
          noticePending_ = false;
          if (notice_) notice_();
        },
        Qt::QueuedConnection);
  });
  mapi::ULONG flags = 0;
  mapi::MapiError* error = nullptr;
  hr = provider_->TransportLogon(support_.Get(), 0, profileName_.c_str(), &flags, &error, logon_.Put());
  if (error) mapi::FreeBuffer(error);
  if (mapi::Failed(hr) || !logon_) {
    log::Line("TransportLogon failed: " + Hex(hr));
    return false;
  }
  log::Line("logged on with profile " + profileName_);
  // Deliveries cut short by a crash came again from the provider's queue;
  // their files in tmp/ are only clutter.
  if (const std::size_t stray = mailbox_.Inbox().RemoveStrayTemporaries())
    log::Line("inbox: removed " + std::to_string(stray) + " file(s) of unfinished deliveries from tmp/");
  return true;
}

void Spooler::Stop() {
  if (logon_) {
    logon_->TransportLogoff(0);
    logon_.Reset();
    log::Line("logged off");
  }
  // Deliveries the provider did not commit by its log-off stay with it.
  mailbox_.Inbox().DiscardStaged();
  if (provider_) {
    mapi::ULONG flags = 0;
    provider_->Shutdown(&flags);
    provider_.Reset();
  }
  if (support_) {
    support_->SetCommit(nullptr);
    support_->SetNotice(nullptr);
  }
  support_.Reset();
  if (library_) {
    ::dlclose(library_);
    library_ = nullptr;
  }
}

void Spooler::SubmitWaiting() {
  if (!logon_) return;
  const std::vector<Maildir::Entry> waiting = mailbox_.Waiting();
  log::Progress progress("outbox: submitted", waiting.size());
  for (const Maildir::Entry& entry : waiting) {
    if (refused_.contains(entry.name)) continue;
    std::unique_ptr<Message> message = mailbox_.ReadWaiting(entry);
    if (!message) {
      mailbox_.Refused(entry, "the file cannot be read");
      refused_.insert(entry.name);
      ++failures_;
      continue;
    }
    mapi::Ref<mapi::Message> submission = SubmissionMessage(*message);
    mapi::ULONG reference = 0, returnParam = 0;
    const mapi::HRESULT hr = logon_->SubmitMessage(0, submission.Get(), &reference, &returnParam);
    if (mapi::Failed(hr) || hr != mapi::S_OK) {
      mailbox_.Refused(entry, "the provider answered " + Hex(hr));
      refused_.insert(entry.name);
      ++failures_;
      continue;
    }
    ++submitted_;
    progress.Step();
    if (const MaildirResult moved = mailbox_.Taken(entry); !moved) {
      // Left in the outbox it would go out twice at the next start.
      log::Line("outbox: " + entry.path.string() + " was taken but cannot move to the sent folder: " +
                moved.error.message());
      refused_.insert(entry.name);
      ++failures_;
    }
  }
}

void Spooler::DeliverWaiting() {
  if (!logon_) return;
  // One Poll readies what waits (on the modem workstation it hands other
  // members' mail on, a pass over the whole queue); StartMessage then takes
  // one message a call until the provider has none left.
  mapi::ULONG incoming = 0;
  if (mapi::Failed(logon_->Poll(&incoming)) || !incoming) return;
  log::Progress progress("inbox: delivered");
  // A provider that never asks for a commit took SaveChanges as final:
  // what it left staged goes in at the end of the round. One that asks may
  // leave staged mail for a later commit.
  struct CommitLeftOver {
    Spooler& spooler;
    ~CommitLeftOver() {
      if (!spooler.providerCommits_ && spooler.mailbox_.Inbox().Staged() > 0) spooler.CommitDelivered();
    }
  } commitLeftOver{*this};
  for (;;) {
    bool saved = false;
    // The message is staged in the inbox; the provider lets it go once it
    // asked for the batch to be committed (CommitDelivered).
    mapi::Ref<mapi::Message> message = mapi::Message::Create([&](mapi::Message& filled) {
      std::unique_ptr<Message> delivered = DeliveredMessage(filled);
      const MaildirResult result = mailbox_.Stage(*delivered);
      if (!result) {
        log::Line("inbox: cannot deliver into " + result.path.string() + ": " + result.error.message());
        return mapi::E_FAIL;
      }
      saved = true;
      return mapi::S_OK;
    });
    const int before = delivered_;
    mapi::ULONG reference = 0;
    const mapi::HRESULT hr = logon_->StartMessage(0, message.Get(), &reference);
    for (int n = before; n < delivered_; ++n) progress.Step();
    if (hr == mapi::MAPI_E_NOT_FOUND) return;
    if (hr != mapi::S_OK) ++failures_;
    // A message that did not reach the inbox stays with the provider; ask
    // again at the next round rather than at once.
    if (!saved) return;
  }
}

mapi::ULONG Spooler::CommitDelivered() {
  MaildirResult failure;
  const std::size_t committed = mailbox_.Inbox().CommitStaged(&failure);
  if (!failure) {
    log::Line("inbox: cannot deliver into " + failure.path.string() + ": " + failure.error.message());
    ++failures_;
  }
  delivered_ += static_cast<int>(committed);
  return static_cast<mapi::ULONG>(committed);
}

bool Spooler::Idle() {
  if (!logon_ || logon_->Idle(0) == mapi::S_OK) return true;
  ++failures_;
  return false;
}

bool Spooler::Flush() {
  if (!logon_) return false;
  const mapi::HRESULT hr = logon_->FlushQueues(0, 0, nullptr, mapi::FLUSH_UPLOAD | mapi::FLUSH_DOWNLOAD);
  if (hr == mapi::S_OK) return true;
  log::Line("FlushQueues failed: " + Hex(hr));
  ++failures_;
  return false;
}

std::uint32_t Spooler::StatusCode() const {
  const mapi::StoredProp* status = support_ ? support_->StatusRow().Find(mapi::PR_STATUS_CODE) : nullptr;
  return status ? static_cast<std::uint32_t>(status->number) : 0;
}

bool Spooler::Flushing() const {
  return (StatusCode() & (mapi::STATUS_INBOUND_FLUSH | mapi::STATUS_OUTBOUND_FLUSH)) != 0;
}

std::string Spooler::ExchangeFailure() const {
  if (!(StatusCode() & mapi::STATUS_FAILURE)) return {};
  const mapi::StoredProp* why = support_->StatusRow().Find(mapi::PR_STATUS_STRING);
  return why && !why->bytes.empty() ? why->bytes : "the provider gave no reason";
}

}  // namespace corvane::host
