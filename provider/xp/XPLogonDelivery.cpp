// Delivery: Poll says whether mail waits for this workstation's user,
// StartMessage fills the host's new message with the next one.

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "db/Workgroup.h"
#include "platform/log/Log.h"
#include "provider/message/Message.h"
#include "provider/message/MessageStore.h"
#include "provider/xp/ProviderApp.h"
#include "provider/xp/Trail.h"
#include "provider/xp/XPLogon.h"

namespace corvane::xp {

using mapi::HRESULT;
using mapi::PropValue;
using mapi::ULONG;

namespace {

// Builds property arrays from the memory routines: one block per array,
// with its strings and bytes chained to it, so one free releases it all.
class PropArray {
 public:
  PropArray(const MemoryRoutines& memory, ULONG capacity) : memory_(memory) {
    void* block = nullptr;
    if (!mapi::Failed(memory.allocate(capacity * sizeof(PropValue), &block)))
      props_ = static_cast<PropValue*>(block);
  }
  ~PropArray() { memory_.free(props_); }
  PropArray(const PropArray&) = delete;
  PropArray& operator=(const PropArray&) = delete;

  // False when a block could not be had; the array is then unusable.
  bool Ok() const { return props_ && ok_; }
  ULONG Count() const { return count_; }
  const PropValue* Props() const { return props_; }
  // Hands the block to the caller.
  PropValue* Detach() { return std::exchange(props_, nullptr); }

  void Long(ULONG tag, mapi::LONG value) { Next(tag).value.l = value; }
  void Time(ULONG tag, std::time_t time) { Next(tag).value.ft = mapi::FileTimeFromUnix(time); }
  void Text(ULONG tag, std::string_view text) {
    PropValue& value = Next(tag);
    char* copy = static_cast<char*>(More(text.size() + 1));
    if (!copy) return;
    std::memcpy(copy, text.data(), text.size());
    value.value.str = copy;
  }
  void Bytes(ULONG tag, const std::uint8_t* data, ULONG size) {
    PropValue& value = Next(tag);
    value.value.bin = {size, nullptr};
    if (size == 0) return;
    auto* copy = static_cast<std::uint8_t*>(More(size));
    if (!copy) return;
    std::memcpy(copy, data, size);
    value.value.bin.data = copy;
  }

 private:
  PropValue& Next(ULONG tag) {
    PropValue& value = props_[count_++];
    value.tag = tag;
    return value;
  }
  void* More(std::size_t size) {
    void* block = nullptr;
    if (mapi::Failed(memory_.allocateMore(static_cast<ULONG>(size), props_, &block))) {
      ok_ = false;
      return nullptr;
    }
    return block;
  }

  const MemoryRoutines& memory_;
  PropValue* props_ = nullptr;
  ULONG count_ = 0;
  bool ok_ = true;
};

mapi::LONG MapiRecipientType(std::int32_t type) {
  switch (type) {
    case RecipientCc:
      return mapi::MAPI_CC;
    case RecipientBcc:
      return mapi::MAPI_BCC;
    default:
      return mapi::MAPI_TO;
  }
}

// The ten message properties; false when they could not all be written.
bool WriteMessageProperties(const Message& waiting, mapi::IMessage& message,
                            const MemoryRoutines& memory, std::time_t now) {
  PropArray props(memory, 10);
  if (!props.Ok()) return false;
  props.Text(mapi::PR_SUBJECT, waiting.subject);
  props.Text(mapi::PR_BODY, waiting.body);
  props.Text(mapi::PR_SENDER_NAME, waiting.sender.name);
  props.Text(mapi::PR_SENDER_ADDRTYPE, "SMTP");
  props.Text(mapi::PR_SENDER_EMAIL_ADDRESS, waiting.sender.address);
  props.Text(mapi::PR_SENT_REPRESENTING_NAME, waiting.sender.name);
  props.Text(mapi::PR_SENT_REPRESENTING_ADDRTYPE, "SMTP");
  props.Text(mapi::PR_SENT_REPRESENTING_EMAIL_ADDRESS, waiting.sender.address);
  props.Time(mapi::PR_MESSAGE_DELIVERY_TIME, now);
  props.Time(mapi::PR_CLIENT_SUBMIT_TIME, waiting.date);
  return props.Ok() && !mapi::Failed(message.SetProps(props.Count(), props.Props()));
}

// One address entry per recipient, added to the message.
void AddRecipients(const Message& waiting, mapi::IMessage& message, const MemoryRoutines& memory) {
  const ULONG count = static_cast<ULONG>(waiting.recipients.size());
  void* block = nullptr;
  if (mapi::Failed(memory.allocate(sizeof(mapi::AdrList) + count * sizeof(mapi::AdrEntry), &block)))
    return;
  std::memset(block, 0, sizeof(mapi::AdrList) + count * sizeof(mapi::AdrEntry));
  auto* list = static_cast<mapi::AdrList*>(block);
  list->rows = reinterpret_cast<mapi::AdrEntry*>(list + 1);
  bool complete = true;
  for (const auto& recipient : waiting.recipients) {
    PropArray entry(memory, 4);
    entry.Text(mapi::PR_DISPLAY_NAME, recipient->name);
    entry.Text(mapi::PR_EMAIL_ADDRESS, recipient->address);
    entry.Long(mapi::PR_RECIPIENT_TYPE, MapiRecipientType(recipient->type));
    entry.Text(mapi::PR_ADDRTYPE, "SMTP");
    complete = complete && entry.Ok();
    mapi::AdrEntry& row = list->rows[list->count++];
    row.count = entry.Count();
    row.props = entry.Detach();
  }
  if (complete) message.ModifyRecipients(mapi::MODRECIP_ADD, list);
  memory.FreeRows(list);
}

// One new attachment per attachment; false when a SetProps failed.
bool AddAttachments(const Message& waiting, mapi::IMessage& message,
                    const MemoryRoutines& memory) {
  bool written = true;
  for (const auto& attachment : waiting.attachments) {
    mapi::Ref<mapi::IAttach> attach;
    ULONG number = 0;
    if (mapi::Failed(message.CreateAttach(nullptr, 0, &number, attach.Put()))) continue;
    PropArray props(memory, 6);
    if (!props.Ok()) {
      written = false;
      continue;
    }
    props.Long(mapi::PR_ATTACH_METHOD, mapi::ATTACH_BY_VALUE);
    props.Bytes(mapi::PR_ATTACH_DATA_BIN, attachment->data.get(), attachment->size);
    props.Text(mapi::PR_ATTACH_FILENAME, attachment->GetBaseName());
    props.Text(mapi::PR_DISPLAY_NAME, attachment->displayName);
    props.Long(mapi::PR_RENDERING_POSITION, -1);
    props.Long(mapi::PR_ATTACH_SIZE, static_cast<mapi::LONG>(attachment->size));
    if (!props.Ok() || mapi::Failed(attach->SetProps(props.Count(), props.Props())))
      written = false;
    attach->SaveChanges(0);
  }
  return written;
}

}  // namespace

HRESULT CXPLogon::Poll(ULONG* incoming) {
  if (!incoming) return mapi::E_INVALIDARG;
  *incoming = 0;
  // What the host saved in its last round counts before anything else
  // looks at the queue.
  CommitDelivered();
  EndFlushWhenDone();
  if (!LoadSettings()) return mapi::E_FAIL;
  config::ProviderSettings& settings = app_.Settings();
  ConnectionManager& manager = app_.Manager();
  // Mail an exchange fetched is handed on only once its sessions ended:
  // until the POP3 session's QUIT the server keeps it, and a crash would
  // fetch it again on top of a copy already handed on and still queued.
  // A host that commits in batches may stage it meanwhile.
  if (manager.ActiveSessions() > 0) {
    *incoming = DeliverableDuringSessions() ? 1 : 0;
    return mapi::S_OK;
  }
  if (settings.UseModem && settings.SelectedUser)
    manager.DistributeIncoming(app_.Store(), app_.Database(), *settings.SelectedUser);
  // A workstation without the modem keeps the mail it collected in its own
  // incoming queue too, saved in its storage file until delivered.
  *incoming = static_cast<ULONG>(manager.HasIncoming());
  return mapi::S_OK;
}

// The message leaves the incoming queue, and the storage file, only once the
// host has saved it durably: a failure in between leaves it waiting, so at
// worst it is delivered twice, never lost. A host that commits in batches
// has each message's SaveChanges stage it; the round's messages leave the
// queue when the host has committed them.
HRESULT CXPLogon::StartMessage(ULONG, mapi::IMessage* message, ULONG* reference) {
  if (!message || !reference) return mapi::E_INVALIDARG;
  ConnectionManager& manager = app_.Manager();
  if (!manager.HasIncoming() || (manager.ActiveSessions() > 0 && !DeliverableDuringSessions())) {
    CommitDelivered();
    return mapi::MAPI_E_NOT_FOUND;
  }
  *reference = app_.NextReference();
  const Message& waiting = manager.NextIncoming();

  HRESULT result = mapi::S_OK;
  if (!WriteMessageProperties(waiting, *message, app_.memory, app_.clock())) result = kFailed;
  if (!waiting.recipients.empty()) AddRecipients(waiting, *message, app_.memory);
  if (!AddAttachments(waiting, *message, app_.memory)) result = kFailed;
  if (const HRESULT saved = message->SaveChanges(0); mapi::Failed(saved)) {
    log::Line("delivery: the inbox did not take the message; it waits for the next delivery");
    CommitDelivered();
    return saved;
  }
  manager.MarkIncomingSaved();
  if (!batchedCommit_ || manager.SavedIncoming() >= kCommitBatch) CommitDelivered();
  return result;
}

bool CXPLogon::DeliverableDuringSessions() const {
  const ConnectionManager& manager = app_.Manager();
  const config::ProviderSettings& settings = app_.Settings();
  return batchedCommit_ && manager.HasIncoming() && settings.UseModem && settings.SelectedUser &&
         !MessageStore::ForOtherMembers(manager.NextIncoming(), *settings.SelectedUser);
}

void CXPLogon::CommitDelivered() {
  ConnectionManager& manager = app_.Manager();
  const std::size_t saved = manager.SavedIncoming();
  // What was staged while the POP3 server still holds it goes in once the
  // sessions have ended (QueuesChanged tells the host then).
  if (saved == 0 || (batchedCommit_ && manager.ActiveSessions() > 0)) return;
  std::size_t committed = saved;  // a host without batches saved each durably
  if (batchedCommit_) {
    mapi::ULONG count = 0;
    const bool answered = support_ && !mapi::Failed(support_->CommitSavedMessages(&count));
    committed = answered ? std::min<std::size_t>(count, saved) : 0;
    if (committed < saved)
      log::Line("delivery: the inbox kept " + std::to_string(committed) + " of " + std::to_string(saved) +
                " messages; the others wait for the next delivery");
  }
  const std::string inbox =
      app_.Settings().SelectedUser ? app_.Settings().SelectedUser->Mailbox : std::string("the inbox");
  auto message = manager.Incoming().begin();
  for (std::size_t n = 0; n < committed; ++n, ++message) TrailStep(**message, "delivered", "to " + inbox);
  manager.TakeDelivered(committed);
  manager.ForgetSavedIncoming();
}

}  // namespace corvane::xp
