#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/mapi/MapiInterfaces.h"
#include "platform/mapi/PropertyBag.h"

// The host's own objects behind the interfaces: streams over a property,
// tables over rows of properties, property-bag messages and attachments.
namespace corvane::mapi {

// A binary value longer than this is not handed out by GetProps on a
// message or an attachment: it comes as an error value, and the caller
// reads it through OpenProperty as a stream.
constexpr std::size_t kInlineBinaryLimit = 64 * 1024;

// A stream over a copy of a property's bytes. A writable stream hands what
// was written to `commit` at Commit, and holds `owner` alive until then.
class MemoryStream final : public Object<IStream> {
 public:
  using CommitFn = std::function<void(const std::string& bytes)>;
  MemoryStream(std::string bytes, Ref<IUnknown> owner, CommitFn commit);

  HRESULT Read(void* buffer, ULONG size, ULONG* read) override;
  HRESULT Write(const void* buffer, ULONG size, ULONG* written) override;
  HRESULT Seek(std::int64_t move, ULONG origin, std::uint64_t* position) override;
  HRESULT Stat(StreamStat* stat, ULONG flags) override;
  HRESULT Commit(ULONG flags) override;

 private:
  std::string bytes_;
  std::size_t position_ = 0;
  Ref<IUnknown> owner_;
  CommitFn commit_;  // empty: read-only
};

// A table over a snapshot of rows, read front to back.
class Table final : public Object<IMAPITable> {
 public:
  explicit Table(std::vector<PropertyBag> rows);

  HRESULT GetRowCount(ULONG flags, ULONG* count) override;
  HRESULT SeekRow(ULONG origin, LONG rowCount, LONG* sought) override;
  HRESULT QueryRows(LONG rowCount, ULONG flags, RowSet** rows) override;
  HRESULT SetColumns(const PropTagArray* columns, ULONG flags) override;

 private:
  std::vector<PropertyBag> rows_;
  std::vector<ULONG> columns_;
  bool restricted_ = false;
  std::size_t position_ = 0;
};

// The property part shared by messages, attachments and profile sections.
template <class Interface>
class PropObject : public Object<Interface> {
 public:
  HRESULT GetProps(const PropTagArray* tags, ULONG, ULONG* count, PropValue** props) override {
    return bag_.Get(tags, binaryLimit_, count, props);
  }
  HRESULT SetProps(ULONG count, const PropValue* props) override {
    return writable_ ? bag_.Set(count, props) : MAPI_E_NO_ACCESS;
  }
  HRESULT DeleteProps(const PropTagArray* tags) override {
    if (!writable_) return MAPI_E_NO_ACCESS;
    if (!tags || (tags->count && !tags->tags)) return E_INVALIDARG;
    for (ULONG i = 0; i < tags->count; ++i) bag_.Delete(tags->tags[i]);
    return S_OK;
  }
  HRESULT OpenProperty(ULONG tag, const Guid& iid, ULONG, ULONG flags, IUnknown** out) override {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!(iid == IID_IStream)) return E_NOINTERFACE;
    if (PropType(tag) != PT_BINARY && PropType(tag) != PT_STRING8) return MAPI_E_NO_SUPPORT;
    const bool modify = (flags & MAPI_MODIFY) != 0;
    if (modify && !writable_) return MAPI_E_NO_ACCESS;
    const StoredProp* prop = bag_.Find(tag);
    if (!prop && !(flags & MAPI_CREATE)) return MAPI_E_NOT_FOUND;
    MemoryStream::CommitFn commit;
    if (modify)
      commit = [this, tag](const std::string& bytes) { bag_.Set(StoredProp{tag, 0, bytes}); };
    auto* stream = new MemoryStream(prop ? prop->bytes : std::string(),
                                    Ref<IUnknown>::Share(this), std::move(commit));
    *out = stream;
    return S_OK;
  }

  const PropertyBag& Properties() const { return bag_; }
  PropertyBag& MutableProperties() { return bag_; }

 protected:
  PropObject(PropertyBag bag, bool writable, std::size_t binaryLimit)
      : bag_(std::move(bag)), writable_(writable), binaryLimit_(binaryLimit) {}

  PropertyBag bag_;
  bool writable_;
  std::size_t binaryLimit_;
};

class Message;

// An attachment opened or created on a message. Its changes reach the
// message at SaveChanges.
class Attach final : public PropObject<IAttach> {
 public:
  Attach(Ref<Message> message, ULONG number, PropertyBag bag, bool writable);
  HRESULT SaveChanges(ULONG flags) override;

 private:
  Ref<Message> message_;
  ULONG number_;
};

// A message as the host hands it to the provider: properties, recipients
// (each with its PR_ROWID) and attachments (by PR_ATTACH_NUM). Always
// writable.
class Message final : public PropObject<IMessage> {
 public:
  // Runs at SaveChanges, whose result is the hook's: where the host makes
  // the message durable.
  using SaveHook = std::function<HRESULT(Message& message)>;

  static Ref<Message> Create(SaveHook onSave = {});

  HRESULT SaveChanges(ULONG flags) override;
  HRESULT GetAttachmentTable(ULONG flags, IMAPITable** table) override;
  HRESULT OpenAttach(ULONG number, const Guid* iid, ULONG flags, IAttach** attach) override;
  HRESULT CreateAttach(const Guid* iid, ULONG flags, ULONG* number, IAttach** attach) override;
  HRESULT GetRecipientTable(ULONG flags, IMAPITable** table) override;
  HRESULT ModifyRecipients(ULONG flags, const AdrList* entries) override;

  // For the host, building or reading a message without the interfaces.
  const std::vector<PropertyBag>& Recipients() const { return recipients_; }
  const std::map<ULONG, PropertyBag>& Attachments() const { return attachments_; }
  void AddRecipient(PropertyBag recipient);
  ULONG AddAttachment(PropertyBag attachment);

  // Attach::SaveChanges.
  void StoreAttachment(ULONG number, PropertyBag attachment);

 private:
  explicit Message(SaveHook onSave);

  SaveHook onSave_;
  std::vector<PropertyBag> recipients_;
  LONG nextRowId_ = 1;
  std::map<ULONG, PropertyBag> attachments_;
  ULONG nextAttachNumber_ = 0;
};

}  // namespace corvane::mapi
