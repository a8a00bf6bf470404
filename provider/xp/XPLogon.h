#pragma once

#include <ctime>
#include <memory>

#include "platform/mapi/MapiInterfaces.h"

namespace corvane {
class Attachment;
class Message;
}  // namespace corvane

namespace corvane::xp {

class ProviderApp;

// One logon of the provider: the host drives the exchange schedule through
// Idle, hands over outgoing mail through SubmitMessage and takes delivered
// mail through Poll and StartMessage. Holds a reference on the support
// object from logon to log-off. Everything runs on the host's event-loop
// thread.
class CXPLogon final : public mapi::Object<mapi::IXPLogon> {
 public:
  explicit CXPLogon(ProviderApp& app);

  // Given by TransportLogon, released at TransportLogoff.
  void SetSupport(mapi::IMAPISupport* support);

  mapi::HRESULT AddressTypes(mapi::ULONG* flags, mapi::ULONG* typeCount, char*** types,
                             mapi::ULONG* uidCount, mapi::MapiUid*** uids) override;
  mapi::HRESULT RegisterOptions(mapi::ULONG* flags, mapi::ULONG* optionCount,
                                mapi::OptionData** options) override;
  mapi::HRESULT TransportNotify(mapi::ULONG* flags, void** value) override;
  mapi::HRESULT Idle(mapi::ULONG flags) override;
  mapi::HRESULT TransportLogoff(mapi::ULONG flags) override;
  mapi::HRESULT SubmitMessage(mapi::ULONG flags, mapi::IMessage* message, mapi::ULONG* reference,
                              mapi::ULONG* returnParam) override;
  mapi::HRESULT EndMessage(mapi::ULONG reference, mapi::ULONG* flags) override;
  mapi::HRESULT Poll(mapi::ULONG* incoming) override;
  mapi::HRESULT StartMessage(mapi::ULONG flags, mapi::IMessage* message,
                             mapi::ULONG* reference) override;
  mapi::HRESULT OpenStatusEntry(const mapi::Guid* iid, mapi::ULONG flags, mapi::ULONG* objectType,
                                mapi::IUnknown** status) override;
  mapi::HRESULT ValidateState(mapi::ULONG uiParam, mapi::ULONG flags) override;
  mapi::HRESULT FlushQueues(mapi::ULONG uiParam, mapi::ULONG targetSize,
                            const std::uint8_t* target, mapi::ULONG flags) override;

  // The provider's own failure result (not a MAPI code).
  static constexpr mapi::HRESULT kFailed = 2;
  // A host that commits deliveries in batches is asked to commit at the
  // end of each delivery round and after this many messages.
  static constexpr std::size_t kCommitBatch = 64;

 private:
  ~CXPLogon() override;

  bool LoadSettings();
  // One exchange with the settings loaded; false when they cannot be.
  bool Exchange(bool force);
  void SetStatus(mapi::ULONG code);
  // Clears the flush bits once the flushed exchange's sessions have ended:
  // the host waits on them. When the exchange failed, STATUS_FAILURE joins
  // the code and the status string says why (the string counts only beside
  // the bit, which the next status written drops).
  void EndFlushWhenDone();
  // A session secured mail or ended: the flush may be over, and the host
  // hears of mail that Poll can hand on now.
  void QueuesChanged();
  // Whether the head of the incoming queue may be delivered while the
  // exchange's sessions run: only to a host that commits in batches (the
  // commit waits for the sessions' end), and only mail that stays with
  // this workstation's user.
  bool DeliverableDuringSessions() const;
  // Asks the host to make the messages it saved durable; those it did
  // leave the incoming queue, the others are offered again.
  void CommitDelivered();

  ProviderApp& app_;
  mapi::Ref<mapi::IMAPISupport> support_;
  std::time_t lastConnect_;
  bool startupDone_ = false;
  mapi::ULONG status_ = 0;  // as last written to the status row
  bool batchedCommit_ = false;  // the host commits deliveries in batches
  char addressType_[5] = "SMTP";
  char* addressTypes_[1] = {addressType_};
};

}  // namespace corvane::xp
