// Submission: the host's message becomes a Message, its recipients are
// claimed, and it is queued for the Internet.

#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>

#include "db/Workgroup.h"
#include "platform/log/Log.h"
#include "platform/strings/StringIds.h"
#include "platform/ui/MessageBox.h"
#include "provider/message/Message.h"
#include "provider/xp/ProviderApp.h"
#include "provider/xp/Trail.h"
#include "provider/xp/XPLogon.h"

namespace corvane::xp {

using mapi::HRESULT;
using mapi::PropValue;
using mapi::ULONG;

namespace {

// A table's rows, freed with the memory routines when it goes.
class Rows {
 public:
  explicit Rows(const MemoryRoutines& memory) : memory_(memory) {}
  ~Rows() { memory_.FreeRows(rows_); }
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  // Every row of `table`, from its beginning.
  HRESULT Read(mapi::IMAPITable& table) {
    // Counts the rows first, rewinds to the start, then asks for exactly that many rows in one
    // QueryRows call, so rows added after the count are not read.
    ULONG count = 0;
    if (HRESULT hr = table.GetRowCount(0, &count); mapi::Failed(hr)) return hr;
    if (HRESULT hr = table.SeekRow(mapi::BOOKMARK_BEGINNING, 0, nullptr); mapi::Failed(hr))
      return hr;
    return table.QueryRows(static_cast<mapi::LONG>(count), 0, &rows_);
  }
  mapi::RowSet* Get() const { return rows_; }
  // Zero when no row set was read, so a loop over an unread Rows does nothing.
  ULONG Count() const { return rows_ ? rows_->count : 0; }
  mapi::Row& operator[](ULONG i) const { return rows_->rows[i]; }

 private:
  const MemoryRoutines& memory_;
  mapi::RowSet* rows_ = nullptr;
};

// A property array from GetProps, freed with the memory routines.
class Props {
 public:
  explicit Props(const MemoryRoutines& memory) : memory_(memory) {}
  ~Props() { memory_.free(props_); }
  Props(const Props&) = delete;
  Props& operator=(const Props&) = delete;

  // A null tag list asks GetProps for every property of the object; count_ and props_ then
  // describe that array, which the destructor frees.
  HRESULT ReadAll(mapi::IMAPIProp& object) { return object.GetProps(nullptr, 0, &count_, &props_); }
  const PropValue* begin() const { return props_; }
  const PropValue* end() const { return props_ + count_; }

 private:
  const MemoryRoutines& memory_;
  ULONG count_ = 0;
  PropValue* props_ = nullptr;
};

// A null string pointer reads as empty text.
std::string TextOf(const PropValue& value) { return value.value.str ? value.value.str : ""; }

// Only the plain Cc and Bcc values count: a type with other bits set is
// an ordinary recipient.
std::int32_t RecipientTypeOf(const PropValue* value) {
  // A row with no PR_RECIPIENT_TYPE column is a To recipient.
  if (!value) return RecipientTo;
  if (value->value.l == mapi::MAPI_CC) return RecipientCc;
  if (value->value.l == mapi::MAPI_BCC) return RecipientBcc;
  return RecipientTo;
}

// Claims every row this transport is responsible for: PR_RESPONSIBILITY
// present and FALSE becomes TRUE, and the row a recipient of `message`.
void ClaimRecipients(const Rows& rows, Message& message) {
  for (ULONG i = 0; i < rows.Count(); ++i) {
    mapi::Row& row = rows[i];
    PropValue* responsibility = nullptr;
    const PropValue* name = nullptr;
    const PropValue* address = nullptr;
    const PropValue* type = nullptr;
    for (ULONG p = 0; p < row.count; ++p) {
      PropValue& value = row.props[p];
      switch (value.tag) {
        case mapi::PR_RESPONSIBILITY: responsibility = &value; break;
        case mapi::PR_DISPLAY_NAME: name = &value; break;
        case mapi::PR_EMAIL_ADDRESS: address = &value; break;
        case mapi::PR_RECIPIENT_TYPE: type = &value; break;
        default: break;
      }
    }
    // Rows without PR_RESPONSIBILITY, or with it already TRUE, are left alone. The flag is set in
    // the row set itself, which SubmitMessage later hands back to the message through
    // ModifyRecipients.
    if (!responsibility || responsibility->value.b) continue;
    responsibility->value.b = 1;
    auto recipient = std::make_unique<Recipient>(RecipientTypeOf(type));
    if (name) recipient->name = TextOf(*name);
    if (address) recipient->address = TextOf(*address);
    message.recipients.push_back(std::move(recipient));
  }
}

// Skipped drops only this attachment and the submission goes on; Cancel aborts the whole
// submission with MAPI_E_USER_CANCEL.
enum class AttachOutcome { Added, Skipped, Cancel };

// The bytes of an attachment too large for a property read, from its
// stream. Error: the message to show (1062 or 1096).
struct StreamData {
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  int error = 0;
};

StreamData ReadDataStream(mapi::IAttach& attach) {
  StreamData result;
  // Starts as the generic error so each early return reports it; only the full read clears it.
  result.error = strings::IDS_ATTACH_ERROR;
  mapi::Ref<mapi::IUnknown> opened;
  if (mapi::Failed(attach.OpenProperty(mapi::PR_ATTACH_DATA_BIN, mapi::IID_IStream, 0, 0,
                                       opened.Put())))
    return result;
  auto* stream = static_cast<mapi::IStream*>(opened.Get());
  mapi::StreamStat stat{};
  if (mapi::Failed(stream->Stat(&stat, mapi::STATFLAG_NONAME))) return result;
  // A size of 2^32 bytes or more does not fit the 32-bit size field; a 5 GB stream, for example,
  // has a nonzero high half and gets the too-big message.
  if (stat.size >> 32) {
    result.error = strings::IDS_ATTACHMENT_TOO_BIG;
    return result;
  }
  const auto size = static_cast<std::uint32_t>(stat.size);
  // At least one byte is allocated, so an empty stream still yields a buffer, skips the loop and
  // counts as read with size 0.
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size ? size : 1]);
  if (!data) return result;
  // A stream may hand out its bytes in pieces; fewer than it announced in
  // all is a failure.
  std::uint32_t done = 0;
  while (done < size) {
    ULONG read = 0;
    // A zero-byte read also ends the loop, so a stream that stops early is not read forever.
    if (mapi::Failed(stream->Read(data.get() + done, size - done, &read)) || read == 0) break;
    done += read;
  }
  if (done < size) return result;
  result.data = std::move(data);
  result.size = size;
  result.error = 0;
  return result;
}

// The bytes of the file an attachment refers to. Error as above: 1096 for
// a file of 4 GB or more (found before anything is read), 1062 for one
// that cannot be read whole.
StreamData ReadReferencedFile(const std::string& path) {
  StreamData result;
  result.error = strings::IDS_ATTACH_ERROR;
  std::ifstream file(path, std::ios::binary);
  std::error_code failed;
  // The size comes from the file system, so a file of 4 GB or more is refused before any byte is
  // read; a file that does not open, or whose size cannot be had, is unreadable.
  const std::uintmax_t size = std::filesystem::file_size(path, failed);
  if (!file || failed) return result;
  if (size >> 32) {
    result.error = strings::IDS_ATTACHMENT_TOO_BIG;
    return result;
  }
  std::unique_ptr<std::uint8_t[]> data(new (std::nothrow) std::uint8_t[size ? size : 1]);
  if (!data) return result;
  // An empty file skips the read and keeps its one-byte buffer with size 0.
  if (size && !file.read(reinterpret_cast<char*>(data.get()), static_cast<std::streamsize>(size)))
    return result;
  result.data = std::move(data);
  result.size = static_cast<std::uint32_t>(size);
  result.error = 0;
  return result;
}

// `readReferences`: a file an attachment refers to is read now, as only
// this workstation can read it (the message leaves from another one).
AttachOutcome ReadAttachment(mapi::IMessage& message, const mapi::Row& row,
                             const MemoryRoutines& memory, bool readReferences, Message& into) {
  // A row without an attachment number, or whose attachment or properties cannot be opened, is
  // skipped without asking the user.
  const PropValue* number = mapi::FindProp(row.count, row.props, mapi::PR_ATTACH_NUM);
  if (!number) return AttachOutcome::Skipped;
  mapi::Ref<mapi::IAttach> attach;
  if (mapi::Failed(message.OpenAttach(static_cast<ULONG>(number->value.l), nullptr, 0,
                                      attach.Put())))
    return AttachOutcome::Skipped;
  Props props(memory);
  if (mapi::Failed(props.ReadAll(*attach.Get()))) return AttachOutcome::Skipped;

  std::optional<mapi::LONG> method;
  std::string displayName;
  std::string pathName;
  bool hasData = false;
  std::unique_ptr<std::uint8_t[]> data;
  std::uint32_t size = 0;
  int error = 0;
  for (const PropValue& value : props) {
    if (value.tag == mapi::PR_ATTACH_METHOD) method = value.value.l;
    else if (value.tag == mapi::PR_DISPLAY_NAME) displayName = TextOf(value);
    else if (value.tag == mapi::PR_ATTACH_PATHNAME) pathName = TextOf(value);
    else if (mapi::PropId(value.tag) == mapi::PropId(mapi::PR_ATTACH_DATA_BIN)) {
      hasData = true;
      if (mapi::PropType(value.tag) == mapi::PT_BINARY) {
        size = value.value.bin.size;
        data.reset(new (std::nothrow) std::uint8_t[size ? size : 1]);
        if (!data) error = strings::IDS_ATTACH_ERROR;
        else if (size) std::memcpy(data.get(), value.value.bin.data, size);
      } else if (mapi::PropType(value.tag) == mapi::PT_ERROR) {
        StreamData streamed = ReadDataStream(*attach.Get());
        error = streamed.error;
        data = std::move(streamed.data);
        size = streamed.size;
      } else {
        error = strings::IDS_ATTACH_ERROR;
      }
    }
  }
  // The referenced file is read only when nothing failed before; its bytes and error replace
  // whatever came from the attachment's own data.
  if (!error && method == mapi::ATTACH_BY_REFERENCE && readReferences) {
    StreamData file = ReadReferencedFile(pathName);
    error = file.error;
    data = std::move(file.data);
    size = file.size;
  }
  // Every error asks the user: Cancel aborts the submission, any other answer drops only this
  // attachment.
  if (error) {
    return ui::ShowMessage(error, displayName, ui::Buttons::OkCancel, ui::Icon::Stop, true) ==
                   ui::Answer::Cancel
               ? AttachOutcome::Cancel
               : AttachOutcome::Skipped;
  }
  auto attachment = std::make_unique<Attachment>();
  // A by-value attachment without a data property is still added, with empty names and no bytes.
  if (method == mapi::ATTACH_BY_VALUE) {
    if (hasData) {
      attachment->fileName = displayName;
      attachment->displayName = displayName;
      attachment->data = std::move(data);
      attachment->size = size;
    }
  } else if (method == mapi::ATTACH_BY_REFERENCE) {
    attachment->fileName = pathName;
    attachment->displayName = displayName;
    if (readReferences) {
      attachment->data = std::move(data);
      attachment->size = size;
    } else {
      attachment->refersToLocalFile = true;
    }
  } else {
    return AttachOutcome::Skipped;
  }
  into.attachments.push_back(std::move(attachment));
  return AttachOutcome::Added;
}

}  // namespace

HRESULT CXPLogon::SubmitMessage(ULONG, mapi::IMessage* message, ULONG* reference,
                                ULONG* returnParam) {
  if (!message || !reference || !returnParam) return mapi::E_INVALIDARG;
  mapi::Ref<mapi::IMAPITable> recipientTable;
  // MAPI_E_NOT_ME tells the host that this transport takes no part in the message; the same result
  // follows when the rows cannot be read or none is claimed.
  if (mapi::Failed(message->GetRecipientTable(0, recipientTable.Put())))
    return mapi::MAPI_E_NOT_ME;
  *reference = app_.NextReference();
  *returnParam = 0;
  auto submitted = std::make_unique<Message>();

  Rows recipients(app_.memory);
  if (mapi::Failed(recipients.Read(*recipientTable.Get()))) return mapi::MAPI_E_NOT_ME;
  ClaimRecipients(recipients, *submitted);
  if (submitted->recipients.empty()) return mapi::MAPI_E_NOT_ME;

  // Settings are loaded only once the message is known to be this transport's.
  if (!LoadSettings()) return kFailed;
  const config::ProviderSettings& settings = app_.Settings();
  {
    Props props(app_.memory);
    if (mapi::Failed(props.ReadAll(*message))) return kFailed;
    for (const PropValue& value : props) {
      switch (value.tag) {
        case mapi::PR_SUBJECT: submitted->subject = TextOf(value); break;
        case mapi::PR_BODY: submitted->body = TextOf(value); break;
        case mapi::PR_SENDER_NAME: submitted->sender.name = TextOf(value); break;
        case mapi::PR_CLIENT_SUBMIT_TIME: submitted->date = mapi::UnixFromFileTime(value.value.ft); break;
        default: break;
      }
    }
  }
  // The sender address always comes from the selected user, never from the message; with no
  // selected user it stays empty.
  if (settings.SelectedUser) submitted->sender.address = db::GetMailAddress(*settings.SelectedUser);

  mapi::Ref<mapi::IMAPITable> attachmentTable;
  if (mapi::Failed(message->GetAttachmentTable(0, attachmentTable.Put()))) return kFailed;
  Rows attachments(app_.memory);
  if (mapi::Failed(attachments.Read(*attachmentTable.Get()))) return kFailed;
  // References are read only without the modem, when the message is queued in the database and
  // leaves from another workstation.
  for (ULONG i = 0; i < attachments.Count(); ++i)
    if (ReadAttachment(*message, attachments[i], app_.memory, !settings.UseModem, *submitted) ==
        AttachOutcome::Cancel)
      return mapi::MAPI_E_USER_CANCEL;

  // With the modem, the message joins this workstation's outgoing queue; otherwise the database
  // queue. The trail key and recipient list are taken before the queue call is handed `submitted`.
  if (settings.UseModem) {
    app_.Manager().AppendOutgoing(std::move(submitted), true);
  } else {
    const std::string key = TrailKey(*submitted);
    const std::string to = RecipientList(*submitted);
    if (!app_.Store().QueueOutgoing(app_.Database(), submitted)) return kFailed;
    log::Trail(key, "queued", "in the database for " + to);
  }

  HRESULT result = mapi::S_OK;
  // ConnectOption 0 exchanges right after each submission; a failed exchange fails the whole
  // submission.
  if (settings.ConnectOption == 0 && !Exchange(false)) result = kFailed;
  // The claimed rows, with their responsibility flags now TRUE, go back to the message only when
  // everything succeeded.
  if (result == mapi::S_OK) message->ModifyRecipients(mapi::MODRECIP_MODIFY, recipients.Get());
  return result;
}

}  // namespace corvane::xp
