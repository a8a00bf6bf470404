/*
 * Implements the host's objects behind the interfaces. A MemoryStream reads and writes its own
 * copy of a property's bytes, and gives them to its owner only at Commit, through the callback. A
 * Table holds copied rows and a cursor that QueryRows moves forward. Messages build a new table on
 * each call, so a table never shows later changes. An Attach edits its own copy of one attachment
 * and puts it back into the message only at SaveChanges, through StoreAttachment.
 */
#include "platform/mapi/MapiObjects.h"

#include <algorithm>
#include <cstring>

namespace corvane::mapi {

MemoryStream::MemoryStream(std::string bytes, Ref<IUnknown> owner, CommitFn commit)
    : bytes_(std::move(bytes)), owner_(std::move(owner)), commit_(std::move(commit)) {}

HRESULT MemoryStream::Read(void* buffer, ULONG size, ULONG* read) {
  if (size && !buffer) return E_INVALIDARG;
  // Counts the bytes left after the cursor, capped at `size`. A cursor sought past the end leaves
  // zero bytes, so the read copies nothing and succeeds with *read 0.
  const std::size_t n = std::min<std::size_t>(size, bytes_.size() - std::min(position_, bytes_.size()));
  if (n) std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (read) *read = static_cast<ULONG>(n);
  return S_OK;
}

HRESULT MemoryStream::Write(const void* buffer, ULONG size, ULONG* written) {
  if (written) *written = 0;
  if (!commit_) return MAPI_E_NO_ACCESS;
  if (size && !buffer) return E_INVALIDARG;
  // Keeps the stream small enough for its size to fit a ULONG.
  if (position_ + size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  // Writing past the end zero-fills any gap left by a Seek beyond it. For example, a 4-byte stream
  // sought to 10 and then given 2 bytes ends up 12 bytes long with 6 zero bytes.
  if (bytes_.size() < position_ + size) bytes_.resize(position_ + size);
  if (size) std::memcpy(bytes_.data() + position_, buffer, size);
  position_ += size;
  if (written) *written = size;
  return S_OK;
}

HRESULT MemoryStream::Seek(std::int64_t move, ULONG origin, std::uint64_t* position) {
  std::int64_t base = 0;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(position_); break;
    case 2: base = static_cast<std::int64_t>(bytes_.size()); break;
    default: return E_INVALIDARG;
  }
  // Only positions before zero are refused. Positions past the end are allowed, and Read and Write
  // handle them.
  if (base + move < 0) return E_INVALIDARG;
  position_ = static_cast<std::size_t>(base + move);
  if (position) *position = position_;
  return S_OK;
}

HRESULT MemoryStream::Stat(StreamStat* stat, ULONG) {
  if (!stat) return E_INVALIDARG;
  stat->size = bytes_.size();
  return S_OK;
}

HRESULT MemoryStream::Commit(ULONG) {
  if (!commit_) return MAPI_E_NO_ACCESS;
  // The callback gets the whole content, not just what changed. The stream keeps its bytes, so a
  // later Commit passes them again.
  commit_(bytes_);
  return S_OK;
}

Table::Table(std::vector<PropertyBag> rows) : rows_(std::move(rows)) {}

HRESULT Table::GetRowCount(ULONG, ULONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<ULONG>(rows_.size());
  return S_OK;
}

HRESULT Table::SeekRow(ULONG origin, LONG rowCount, LONG* sought) {
  if (origin != BOOKMARK_BEGINNING) return MAPI_E_NO_SUPPORT;
  // Seeks are absolute only. A negative count goes to row 0, a count past the end goes to the end,
  // and the row actually reached is reported.
  const std::size_t target = std::min<std::size_t>(rowCount < 0 ? 0 : rowCount, rows_.size());
  position_ = target;
  if (sought) *sought = static_cast<LONG>(target);
  return S_OK;
}

HRESULT Table::QueryRows(LONG rowCount, ULONG, RowSet** out) {
  if (!out || rowCount < 0) return E_INVALIDARG;
  *out = nullptr;
  // position_ never passes rows_.size(), so this subtraction cannot wrap. With 5 rows, the cursor
  // at 3 and a request for 10, two rows come back.
  const std::size_t n = std::min<std::size_t>(rowCount, rows_.size() - position_);
  void* block = nullptr;
  // The set and its Row array share one block. The block is zero-filled, so count starts at 0, and
  // the FreeProws on failure frees only the rows already filled.
  HRESULT hr = AllocateBuffer(static_cast<ULONG>(sizeof(RowSet) + n * sizeof(Row)), &block);
  if (Failed(hr)) return hr;
  auto* set = static_cast<RowSet*>(block);
  set->rows = reinterpret_cast<Row*>(set + 1);
  const PropTagArray columns{static_cast<ULONG>(columns_.size()), columns_.data()};
  for (std::size_t i = 0; i < n; ++i) {
    Row& row = set->rows[i];
    // Rows carry every binary value inline, with no size limit. Until SetColumns is called, each
    // row has all of its properties.
    hr = rows_[position_ + i].Get(restricted_ ? &columns : nullptr, SIZE_MAX, &row.count, &row.props);
    if (Failed(hr)) {
      FreeProws(set);
      return hr;
    }
    ++set->count;
  }
  position_ += n;
  *out = set;
  return S_OK;
}

HRESULT Table::SetColumns(const PropTagArray* columns, ULONG) {
  if (!columns || (columns->count && !columns->tags)) return E_INVALIDARG;
  columns_.assign(columns->tags, columns->tags + columns->count);
  restricted_ = true;
  return S_OK;
}

Attach::Attach(Ref<Message> message, ULONG number, PropertyBag bag, bool writable)
    : PropObject(std::move(bag), writable, kInlineBinaryLimit),
      message_(std::move(message)),
      number_(number) {}

HRESULT Attach::SaveChanges(ULONG) {
  if (!writable_) return MAPI_E_NO_ACCESS;
  message_->StoreAttachment(number_, bag_);
  return S_OK;
}

Message::Message(SaveHook onSave)
    : PropObject(PropertyBag(), true, kInlineBinaryLimit), onSave_(std::move(onSave)) {}

Ref<Message> Message::Create(SaveHook onSave) {
  return Ref<Message>::Adopt(new Message(std::move(onSave)));
}

HRESULT Message::SaveChanges(ULONG) { return onSave_ ? onSave_(*this) : S_OK; }

HRESULT Message::GetAttachmentTable(ULONG, IMAPITable** table) {
  if (!table) return E_INVALIDARG;
  std::vector<PropertyBag> rows;
  for (const auto& [number, attachment] : attachments_) {
    PropertyBag row = attachment;
    // Attachment rows leave out the data, which is read through OpenAttach and then OpenProperty.
    row.Delete(PR_ATTACH_DATA_BIN);
    rows.push_back(std::move(row));
  }
  *table = new Table(std::move(rows));
  return S_OK;
}

HRESULT Message::OpenAttach(ULONG number, const Guid*, ULONG flags, IAttach** attach) {
  if (!attach) return E_INVALIDARG;
  *attach = nullptr;
  const auto it = attachments_.find(number);
  if (it == attachments_.end()) return MAPI_E_NOT_FOUND;
  *attach = new Attach(Ref<Message>::Share(this), number, it->second, (flags & MAPI_MODIFY) != 0);
  return S_OK;
}

HRESULT Message::CreateAttach(const Guid*, ULONG, ULONG* number, IAttach** attach) {
  if (!attach) return E_INVALIDARG;
  // A number is used up even if the attachment is never saved, so the numbers can have gaps.
  const ULONG n = nextAttachNumber_++;
  PropertyBag bag;
  bag.SetLong(PR_ATTACH_NUM, static_cast<LONG>(n));
  *attach = new Attach(Ref<Message>::Share(this), n, std::move(bag), true);
  if (number) *number = n;
  return S_OK;
}

HRESULT Message::GetRecipientTable(ULONG, IMAPITable** table) {
  if (!table) return E_INVALIDARG;
  *table = new Table(recipients_);
  return S_OK;
}

HRESULT Message::ModifyRecipients(ULONG flags, const AdrList* entries) {
  if (!entries || (entries->count && !entries->rows)) return E_INVALIDARG;
  if (flags != 0 && flags != MODRECIP_ADD && flags != MODRECIP_MODIFY && flags != MODRECIP_REMOVE)
    return E_INVALIDARG;
  // Worked on a copy, so that a refused entry leaves the recipients as they were.
  std::vector<PropertyBag> recipients = flags == 0 ? std::vector<PropertyBag>() : recipients_;
  // The row-id counter is also committed only on success. For example, with nextRowId_ at 3,
  // adding two entries gives them 3 and 4 and leaves the counter at 5.
  LONG nextRowId = nextRowId_;
  for (ULONG i = 0; i < entries->count; ++i) {
    const AdrEntry& entry = entries->rows[i];
    PropertyBag bag;
    if (HRESULT hr = bag.Set(entry.count, entry.props); Failed(hr)) return hr;
    if (flags == 0 || flags == MODRECIP_ADD) {
      bag.SetLong(PR_ROWID, nextRowId++);
      recipients.push_back(std::move(bag));
      continue;
    }
    const StoredProp* rowId = bag.Find(PR_ROWID);
    if (!rowId) return E_INVALIDARG;
    const auto it = std::find_if(recipients.begin(), recipients.end(), [&](const PropertyBag& r) {
      // Every stored recipient has a PR_ROWID. Each path that stores a recipient either sets it
      // or, for MODIFY, has already required it on the entry.
      return r.Find(PR_ROWID)->number == rowId->number;
    });
    if (it == recipients.end()) return MAPI_E_NOT_FOUND;
    if (flags == MODRECIP_MODIFY)
      *it = std::move(bag);
    else
      recipients.erase(it);
  }
  recipients_ = std::move(recipients);
  nextRowId_ = nextRowId;
  return S_OK;
}

void Message::AddRecipient(PropertyBag recipient) {
  recipient.SetLong(PR_ROWID, nextRowId_++);
  recipients_.push_back(std::move(recipient));
}

ULONG Message::AddAttachment(PropertyBag attachment) {
  const ULONG n = nextAttachNumber_++;
  StoreAttachment(n, std::move(attachment));
  return n;
}

void Message::StoreAttachment(ULONG number, PropertyBag attachment) {
  // The number is rewritten from the key, so an attachment's PR_ATTACH_NUM always matches its key
  // in the map.
  attachment.SetLong(PR_ATTACH_NUM, static_cast<LONG>(number));
  attachments_[number] = std::move(attachment);
}

}  // namespace corvane::mapi
