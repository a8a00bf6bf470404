#pragma once

#include <atomic>
#include <utility>

#include "platform/mapi/MapiMemory.h"
#include "platform/mapi/MapiTypes.h"

// The interfaces between the transport provider and the host that loads it:
// what the host offers (support object, messages, attachments, tables,
// streams, profile sections, provider administration) and what the provider
// offers (IXPProvider, IXPLogon). Reference counted: an object is destroyed
// by the Release that drops its last reference. Out-parameters that receive
// an interface receive a reference owned by the caller. Arrays and row sets
// handed out are allocated with the memory routines (MapiMemory.h) and
// belong to the caller.
namespace corvane::mapi {

inline constexpr Guid IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IXPProvider = {0x00020312, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IXPLogon = {0x00020315, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

// Releases `object` when there is one; returns the remaining count (0 for
// none).
ULONG UlRelease(IUnknown* object);

class IStream : public IUnknown {
 public:
  static constexpr const Guid& kIID = IID_IStream;
  virtual HRESULT Read(void* buffer, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* buffer, ULONG size, ULONG* written) = 0;
  // origin: 0 from the start, 1 from the current position, 2 from the end.
  virtual HRESULT Seek(std::int64_t move, ULONG origin, std::uint64_t* position) = 0;
  virtual HRESULT Stat(StreamStat* stat, ULONG flags) = 0;
  // Makes what was written part of the property it was opened on.
  virtual HRESULT Commit(ULONG flags) = 0;

 protected:
  ~IStream() = default;
};

class IMAPITable : public IUnknown {
 public:
  virtual HRESULT GetRowCount(ULONG flags, ULONG* count) = 0;
  // Only BOOKMARK_BEGINNING is offered as origin.
  virtual HRESULT SeekRow(ULONG origin, LONG rowCount, LONG* sought) = 0;
  virtual HRESULT QueryRows(LONG rowCount, ULONG flags, RowSet** rows) = 0;
  // Limits the rows' properties to `columns`, in that order; a column a
  // row lacks comes as a PT_ERROR value.
  virtual HRESULT SetColumns(const PropTagArray* columns, ULONG flags) = 0;

 protected:
  ~IMAPITable() = default;
};

class IMAPIProp : public IUnknown {
 public:
  // `tags` nullptr: every property. Absent ones come as PT_ERROR values
  // with MAPI_E_NOT_FOUND, and the call answers MAPI_W_ERRORS_RETURNED.
  virtual HRESULT GetProps(const PropTagArray* tags, ULONG flags, ULONG* count,
                           PropValue** props) = 0;
  virtual HRESULT SetProps(ULONG count, const PropValue* props) = 0;
  virtual HRESULT DeleteProps(const PropTagArray* tags) = 0;
  // A string or binary property as a stream (iid IID_IStream; `out` holds
  // the IStream). flags 0 reads; MAPI_MODIFY writes, MAPI_CREATE makes an
  // absent property.
  virtual HRESULT OpenProperty(ULONG tag, const Guid& iid, ULONG options, ULONG flags,
                               IUnknown** out) = 0;
  virtual HRESULT SaveChanges(ULONG flags) = 0;

 protected:
  ~IMAPIProp() = default;
};

class IAttach : public IMAPIProp {
 protected:
  ~IAttach() = default;
};

class IMessage : public IMAPIProp {
 public:
  virtual HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) = 0;
  // flags 0: read-only; MAPI_MODIFY: writable.
  virtual HRESULT OpenAttach(ULONG number, const Guid* iid, ULONG flags, IAttach** attach) = 0;
  virtual HRESULT CreateAttach(const Guid* iid, ULONG flags, ULONG* number, IAttach** attach) = 0;
  virtual HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) = 0;
  // flags 0 replaces every recipient; MODRECIP_ADD appends the entries;
  // MODRECIP_MODIFY and MODRECIP_REMOVE find them by PR_ROWID.
  virtual HRESULT ModifyRecipients(ULONG flags, const AdrList* entries) = 0;

 protected:
  ~IMessage() = default;
};

class IProfSect : public IMAPIProp {
 protected:
  ~IProfSect() = default;
};

class IMAPISupport : public IUnknown {
 public:
  virtual HRESULT GetMemAllocRoutines(AllocateBufferFn* allocate, AllocateMoreFn* allocateMore,
                                      FreeBufferFn* free) = 0;
  // flags STATUSROW_UPDATE merges the values into the row, 0 replaces it.
  virtual HRESULT ModifyStatusRow(ULONG count, const PropValue* props, ULONG flags) = 0;
  // `uid` nullptr: the calling provider's own section.
  virtual HRESULT OpenProfileSection(const MapiUid* uid, ULONG flags, IProfSect** section) = 0;
  // A host may keep the messages a provider delivers (StartMessage, then
  // SaveChanges) from being durable until asked: this makes those saved
  // since the last call durable, in the order saved, and sets `committed`
  // to how many are; the others are dropped, to be delivered again, as are
  // those not committed by the provider's log-off. A host whose SaveChanges
  // is durable by itself returns MAPI_E_NO_SUPPORT.
  virtual HRESULT CommitSavedMessages(ULONG* committed) = 0;
  // A transport tells the host to call Poll now rather than at its next
  // round (NOTIFY_NEWMAIL): mail has come in.
  virtual HRESULT SpoolerNotify(ULONG flags, void* data) = 0;

 protected:
  ~IMAPISupport() = default;
};

class IProviderAdmin : public IUnknown {
 public:
  // One row per provider of the service, with PR_PROVIDER_UID.
  virtual HRESULT GetProviderTable(ULONG flags, IMAPITable** table) = 0;
  virtual HRESULT OpenProfileSection(const MapiUid* uid, const Guid* iid, ULONG flags,
                                     IProfSect** section) = 0;

 protected:
  ~IProviderAdmin() = default;
};

class IXPLogon;

class IXPProvider : public IUnknown {
 public:
  static constexpr const Guid& kIID = IID_IXPProvider;
  virtual HRESULT Shutdown(ULONG* flags) = 0;
  virtual HRESULT TransportLogon(IMAPISupport* support, ULONG uiParam, const char* profileName,
                                 ULONG* flags, MapiError** error, IXPLogon** logon) = 0;

 protected:
  ~IXPProvider() = default;
};

class IXPLogon : public IUnknown {
 public:
  static constexpr const Guid& kIID = IID_IXPLogon;
  virtual HRESULT AddressTypes(ULONG* flags, ULONG* typeCount, char*** types, ULONG* uidCount,
                               MapiUid*** uids) = 0;
  virtual HRESULT RegisterOptions(ULONG* flags, ULONG* optionCount, OptionData** options) = 0;
  virtual HRESULT TransportNotify(ULONG* flags, void** value) = 0;
  virtual HRESULT Idle(ULONG flags) = 0;
  virtual HRESULT TransportLogoff(ULONG flags) = 0;
  virtual HRESULT SubmitMessage(ULONG flags, IMessage* message, ULONG* reference,
                                ULONG* returnParam) = 0;
  virtual HRESULT EndMessage(ULONG reference, ULONG* flags) = 0;
  virtual HRESULT Poll(ULONG* incoming) = 0;
  virtual HRESULT StartMessage(ULONG flags, IMessage* message, ULONG* reference) = 0;
  virtual HRESULT OpenStatusEntry(const Guid* iid, ULONG flags, ULONG* objectType,
                                  IUnknown** status) = 0;
  virtual HRESULT ValidateState(ULONG uiParam, ULONG flags) = 0;
  virtual HRESULT FlushQueues(ULONG uiParam, ULONG targetSize, const std::uint8_t* target,
                              ULONG flags) = 0;

 protected:
  ~IXPLogon() = default;
};

// The provider library's exported entry points, as the host calls them.
using XPProviderInitFn = HRESULT (*)(void* instance, void* malloc, AllocateBufferFn allocate,
                                     AllocateMoreFn allocateMore, FreeBufferFn free, ULONG flags,
                                     ULONG mapiVersion, ULONG* providerVersion,
                                     IXPProvider** provider);
using ServiceEntryFn = HRESULT (*)(void* instance, void* malloc, IMAPISupport* support,
                                   ULONG uiParam, ULONG flags, ULONG context, ULONG propCount,
                                   const PropValue* props, IProviderAdmin* admin,
                                   MapiError** error);

// The reference count and QueryInterface of an object implementing
// `Interface` (IUnknown, and the interface itself where it has a published
// identifier). Objects are created with new and hold one reference then.
template <class Interface>
class Object : public Interface {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    bool known = iid == IID_IUnknown;
    if constexpr (requires { Interface::kIID; }) known = known || iid == Interface::kIID;
    if (!known) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~Object() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// An owning reference to an interface: releases it when it goes.
template <class T>
class Ref {
 public:
  Ref() = default;
  // Takes over a reference the caller already holds.
  static Ref Adopt(T* object) {
    Ref r;
    r.p_ = object;
    return r;
  }
  // Adds a reference of its own.
  static Ref Share(T* object) {
    if (object) object->AddRef();
    return Adopt(object);
  }
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      Reset();
      p_ = std::exchange(other.p_, nullptr);
    }
    return *this;
  }
  Ref(const Ref& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  Ref& operator=(const Ref& other) {
    if (this != &other) *this = Share(other.p_);
    return *this;
  }
  ~Ref() { Reset(); }

  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  // For an out-parameter: drops the current object first.
  T** Put() {
    Reset();
    return &p_;
  }
  // Hands the reference to the caller.
  T* Detach() { return std::exchange(p_, nullptr); }
  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace corvane::mapi
