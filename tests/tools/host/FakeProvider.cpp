// A transport provider for testing the host: it records each call the host
// makes in the file $FAKE_PROVIDER_LOG, refuses messages whose subject
// starts with "refuse", delivers $FAKE_PROVIDER_INCOMING messages with one
// attachment each, and keeps its flush bits in the status row for a moment
// after FlushQueues, as a provider does while its sessions run. Its
// ServiceEntry records "entry FLAGS CONTEXT" and answers with the result in
// $FAKE_PROVIDER_ENTRY_RESULT (hex, 0 when unset), writing no profile.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <QTimer>

#include "platform/mapi/MapiInterfaces.h"

namespace {

using namespace corvane::mapi;

// Appends one line per call and does nothing when FAKE_PROVIDER_LOG is unset. The stream is a
// temporary, so it is closed at the end of each statement.
void Record(const std::string& line) {
  if (const char* path = std::getenv("FAKE_PROVIDER_LOG")) std::ofstream(path, std::ios::app) << line << "\n";
}

// Asks only for PR_SUBJECT. The result stays empty unless the call succeeds with exactly one value
// of that tag. props goes to the host's free function in every case.
std::string Subject(IMessage* message, FreeBufferFn free) {
  const ULONG tags[] = {PR_SUBJECT};
  const PropTagArray wanted{1, tags};
  ULONG count = 0;
  PropValue* props = nullptr;
  std::string subject;
  if (!Failed(message->GetProps(&wanted, 0, &count, &props)) && count == 1 && props[0].tag == PR_SUBJECT)
    subject = props[0].value.str;
  free(props);
  return subject;
}

// Gives zero when there is no table.
ULONG Rows(IMAPITable* table) {
  ULONG count = 0;
  if (table) table->GetRowCount(0, &count);
  return count;
}

// Updates PR_STATUS_CODE in this provider's status row to `code`.
void SetStatus(IMAPISupport* support, ULONG code) {
  PropValue status{};
  status.tag = PR_STATUS_CODE;
  status.value.l = static_cast<LONG>(code);
  support->ModifyStatusRow(1, &status, STATUSROW_UPDATE);
}

// waiting_ counts the incoming messages still to hand out, and references_ numbers both submitted
// and started messages from one shared sequence.
class FakeLogon final : public Object<IXPLogon> {
 public:
  FakeLogon(IMAPISupport* support, FreeBufferFn free) : support_(Ref<IMAPISupport>::Share(support)), free_(free) {
    const char* incoming = std::getenv("FAKE_PROVIDER_INCOMING");
    // Read once per logon. atoi turns text that is not a number into 0.
    waiting_ = incoming ? std::atoi(incoming) : 0;
  }
  HRESULT AddressTypes(ULONG*, ULONG*, char***, ULONG*, MapiUid***) override { return MAPI_E_NO_SUPPORT; }
  HRESULT RegisterOptions(ULONG*, ULONG*, OptionData**) override { return MAPI_E_NO_SUPPORT; }
  HRESULT TransportNotify(ULONG*, void**) override { return S_OK; }
  HRESULT Idle(ULONG) override {
    Record("idle");
    return S_OK;
  }
  HRESULT TransportLogoff(ULONG) override {
    Record("logoff");
    return S_OK;
  }
  // references_ starts at 1, so the first reference handed out is 2. The result is 2 instead of
  // S_OK when the subject begins with "refuse": rfind(…, 0) == 0 is a prefix test, so "refuse
  // this" is refused and "do refuse" is not.
  HRESULT SubmitMessage(ULONG, IMessage* message, ULONG* reference, ULONG* returnParam) override {
    *reference = ++references_;
    *returnParam = 0;
    const std::string subject = Subject(message, free_);
    Ref<IMAPITable> recipients, attachments;
    message->GetRecipientTable(0, recipients.Put());
    message->GetAttachmentTable(0, attachments.Put());
    Record("submit " + subject + " recipients=" + std::to_string(Rows(recipients.Get())) +
           " attachments=" + std::to_string(Rows(attachments.Get())));
    return subject.rfind("refuse", 0) == 0 ? 2 : S_OK;
  }
  HRESULT EndMessage(ULONG, ULONG*) override { return S_OK; }
  HRESULT Poll(ULONG* incoming) override {
    *incoming = waiting_ > 0 ? 1 : 0;
    return S_OK;
  }
  HRESULT StartMessage(ULONG, IMessage* message, ULONG* reference) override {
    if (waiting_ == 0) return MAPI_E_NOT_FOUND;
    *reference = ++references_;
    // The subject counts down. With three waiting, the subjects are "incoming 3", "incoming 2" and
    // "incoming 1".
    const std::string subject = "incoming " + std::to_string(waiting_);
    PropValue props[3]{};
    props[0].tag = PR_SUBJECT;
    props[0].value.str = const_cast<char*>(subject.c_str());
    props[1].tag = PR_BODY;
    props[1].value.str = const_cast<char*>("Hello from the fake.\r\n");
    props[2].tag = PR_SENDER_EMAIL_ADDRESS;
    props[2].value.str = const_cast<char*>("sender@example.org");
    message->SetProps(3, props);
    ULONG number = 0;
    Ref<IAttach> attach;
    if (!Failed(message->CreateAttach(nullptr, 0, &number, attach.Put()))) {
      // A NUL, a high byte, CR LF and a dot: a host that changes line ends, dots or bytes above
      // 127 shows it in the delivered attachment.
      static std::uint8_t data[] = {0, 1, 2, 0xFF, '\r', '\n', '.'};
      PropValue parts[2]{};
      parts[0].tag = PR_ATTACH_DATA_BIN;
      parts[0].value.bin = Binary{sizeof data, data};
      parts[1].tag = PR_ATTACH_FILENAME;
      parts[1].value.str = const_cast<char*>("fake.bin");
      attach->SetProps(2, parts);
      attach->SaveChanges(0);
    }
    // The message leaves only once the host has it for good.
    if (Failed(message->SaveChanges(0))) {
      Record("start failed");
      return 2;
    }
    Record("start " + subject);
    // Decremented only after a successful save, so a failed start is offered again on the next
    // Poll.
    --waiting_;
    return S_OK;
  }
  HRESULT OpenStatusEntry(const Guid*, ULONG, ULONG*, IUnknown**) override { return MAPI_E_NO_SUPPORT; }
  HRESULT ValidateState(ULONG, ULONG) override { return S_OK; }
  HRESULT FlushQueues(ULONG, ULONG, const std::uint8_t*, ULONG flags) override {
    Record("flush " + std::to_string(flags));
    // Both flush bits are set at once. After 300 ms the timer puts the row back to
    // STATUS_AVAILABLE alone, which needs a running Qt event loop. The lambda holds its own Ref
    // copy, so support stays referenced even if the logon is gone by then.
    SetStatus(support_.Get(), STATUS_AVAILABLE | STATUS_INBOUND_FLUSH | STATUS_OUTBOUND_FLUSH);
    Ref<IMAPISupport> support = support_;
    QTimer::singleShot(300, [support] { SetStatus(support.Get(), STATUS_AVAILABLE); });
    return S_OK;
  }

 private:
  Ref<IMAPISupport> support_;
  FreeBufferFn free_;
  int waiting_ = 0;
  ULONG references_ = 1;
};

// Each TransportLogon makes a new FakeLogon, so every logon reads FAKE_PROVIDER_INCOMING again.
class FakeProvider final : public Object<IXPProvider> {
 public:
  explicit FakeProvider(FreeBufferFn free) : free_(free) {}
  HRESULT Shutdown(ULONG*) override {
    Record("shutdown");
    return S_OK;
  }
  HRESULT TransportLogon(IMAPISupport* support, ULONG, const char* profileName, ULONG* flags, MapiError**,
                         IXPLogon** logon) override {
    Record(std::string("logon ") + profileName);
    *flags |= 0x00030000;
    *logon = new FakeLogon(support, free_);
    return S_OK;
  }

 private:
  FreeBufferFn free_;
};

}  // namespace

// Exported entry point of the library. The host's free function is passed to the provider, which
// hands it to every logon for freeing property buffers.
extern "C" __attribute__((visibility("default"))) HRESULT XPProviderInit(
    void*, void*, AllocateBufferFn, AllocateMoreFn, FreeBufferFn free, ULONG, ULONG mapiVersion, ULONG* providerVersion,
    IXPProvider** provider) {
  Record("init " + std::to_string(mapiVersion));
  *providerVersion = 0x00010010;
  *provider = new FakeProvider(free);
  return S_OK;
}

extern "C" __attribute__((visibility("default"))) HRESULT ServiceEntry(
    void*, void*, IMAPISupport*, ULONG, ULONG flags, ULONG context, ULONG, const PropValue*, IProviderAdmin*,
    MapiError**) {
  Record("entry " + std::to_string(flags) + " " + std::to_string(context));
  const char* result = std::getenv("FAKE_PROVIDER_ENTRY_RESULT");
  // Parsed as hex, so "1F" gives 31. An unset variable gives S_OK, and text with no hex digits at
  // its start also gives 0.
  return static_cast<HRESULT>(result ? std::strtoul(result, nullptr, 16) : 0);
}
