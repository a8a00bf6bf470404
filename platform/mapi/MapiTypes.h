#pragma once

#include <cstdint>
#include <ctime>

// The messaging layer's data types, as the provider and the host exchange
// them: result codes, property tags and values, row sets and address lists,
// identifiers. Numbers are the published ones of the messaging interface, so
// that stored profiles and code written against it keep their meaning.
namespace corvane::mapi {

using ULONG = std::uint32_t;
using LONG = std::int32_t;
using HRESULT = std::int32_t;

constexpr HRESULT Code(std::uint32_t value) { return static_cast<HRESULT>(value); }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Results.
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOINTERFACE = Code(0x80004002);
constexpr HRESULT E_FAIL = Code(0x80004005);
constexpr HRESULT E_ACCESSDENIED = Code(0x80070005);
constexpr HRESULT E_OUTOFMEMORY = Code(0x8007000E);
constexpr HRESULT E_INVALIDARG = Code(0x80070057);
constexpr HRESULT MAPI_E_NO_SUPPORT = Code(0x80040102);
constexpr HRESULT MAPI_E_BAD_CHARWIDTH = Code(0x80040103);
constexpr HRESULT MAPI_E_NOT_FOUND = Code(0x8004010F);
constexpr HRESULT MAPI_E_VERSION = Code(0x80040110);
constexpr HRESULT MAPI_E_USER_CANCEL = Code(0x80040113);
constexpr HRESULT MAPI_E_NOT_ME = Code(0x80040502);
constexpr HRESULT MAPI_E_NO_ACCESS = E_ACCESSDENIED;
constexpr HRESULT MAPI_E_NOT_ENOUGH_MEMORY = E_OUTOFMEMORY;
constexpr HRESULT MAPI_E_INVALID_PARAMETER = E_INVALIDARG;
constexpr HRESULT MAPI_E_CALL_FAILED = E_FAIL;
// Success, but some values in the returned property array are errors.
constexpr HRESULT MAPI_W_ERRORS_RETURNED = Code(0x00040380);

// Property types (the low 16 bits of a tag).
constexpr ULONG PT_UNSPECIFIED = 0x0000;
constexpr ULONG PT_NULL = 0x0001;
constexpr ULONG PT_LONG = 0x0003;
constexpr ULONG PT_ERROR = 0x000A;
constexpr ULONG PT_BOOLEAN = 0x000B;
constexpr ULONG PT_OBJECT = 0x000D;
constexpr ULONG PT_I8 = 0x0014;
constexpr ULONG PT_STRING8 = 0x001E;
constexpr ULONG PT_UNICODE = 0x001F;
constexpr ULONG PT_SYSTIME = 0x0040;
constexpr ULONG PT_BINARY = 0x0102;

constexpr ULONG PropTag(ULONG type, ULONG id) { return (id << 16) | type; }
constexpr ULONG PropType(ULONG tag) { return tag & 0xFFFF; }
constexpr ULONG PropId(ULONG tag) { return tag >> 16; }
constexpr ULONG ChangeType(ULONG tag, ULONG type) { return (tag & 0xFFFF0000) | type; }

// Property tags.
constexpr ULONG PR_SUBJECT = 0x0037001E;
constexpr ULONG PR_CLIENT_SUBMIT_TIME = 0x00390040;
constexpr ULONG PR_SENT_REPRESENTING_NAME = 0x0042001E;
constexpr ULONG PR_SENT_REPRESENTING_ADDRTYPE = 0x0064001E;
constexpr ULONG PR_SENT_REPRESENTING_EMAIL_ADDRESS = 0x0065001E;
constexpr ULONG PR_RECIPIENT_TYPE = 0x0C150003;
constexpr ULONG PR_SENDER_NAME = 0x0C1A001E;
constexpr ULONG PR_SENDER_ADDRTYPE = 0x0C1E001E;
constexpr ULONG PR_SENDER_EMAIL_ADDRESS = 0x0C1F001E;
constexpr ULONG PR_MESSAGE_DELIVERY_TIME = 0x0E060040;
constexpr ULONG PR_RESPONSIBILITY = 0x0E0F000B;
constexpr ULONG PR_ATTACH_SIZE = 0x0E200003;
constexpr ULONG PR_ATTACH_NUM = 0x0E210003;
constexpr ULONG PR_BODY = 0x1000001E;
constexpr ULONG PR_ROWID = 0x30000003;
constexpr ULONG PR_DISPLAY_NAME = 0x3001001E;
constexpr ULONG PR_ADDRTYPE = 0x3002001E;
constexpr ULONG PR_EMAIL_ADDRESS = 0x3003001E;
constexpr ULONG PR_PROVIDER_DLL_NAME = 0x300A001E;
constexpr ULONG PR_PROVIDER_UID = 0x300C0102;
constexpr ULONG PR_ATTACH_DATA_BIN = 0x37010102;
constexpr ULONG PR_ATTACH_FILENAME = 0x3704001E;
constexpr ULONG PR_ATTACH_METHOD = 0x37050003;
constexpr ULONG PR_ATTACH_PATHNAME = 0x3708001E;
constexpr ULONG PR_RENDERING_POSITION = 0x370B0003;
constexpr ULONG PR_STATUS_CODE = 0x3E040003;
constexpr ULONG PR_STATUS_STRING = 0x3E08001E;

// Values of properties.
constexpr LONG MAPI_TO = 1;
constexpr LONG MAPI_CC = 2;
constexpr LONG MAPI_BCC = 3;
constexpr LONG ATTACH_BY_VALUE = 1;
constexpr LONG ATTACH_BY_REFERENCE = 2;

// Flags.
constexpr ULONG MAPI_MODIFY = 0x00000001;
constexpr ULONG MAPI_CREATE = 0x00000002;
constexpr ULONG MAPI_UNICODE = 0x80000000;
constexpr ULONG MODRECIP_ADD = 0x00000002;
constexpr ULONG MODRECIP_MODIFY = 0x00000004;
constexpr ULONG MODRECIP_REMOVE = 0x00000008;
constexpr ULONG STATUSROW_UPDATE = 0x10000000;
constexpr ULONG STATFLAG_NONAME = 0x00000001;
constexpr ULONG BOOKMARK_BEGINNING = 0;

// Transport provider: versions, logon flags, notifications and status.
constexpr ULONG CURRENT_SPI_VERSION = 0x00010010;
constexpr ULONG LOGON_SP_IDLE = 0x00010000;
constexpr ULONG LOGON_SP_POLL = 0x00020000;
constexpr ULONG NOTIFY_BEGIN_INBOUND = 0x00000001;
constexpr ULONG NOTIFY_BEGIN_OUTBOUND = 0x00000002;
constexpr ULONG NOTIFY_END_INBOUND = 0x00010000;
constexpr ULONG NOTIFY_END_OUTBOUND = 0x00020000;
constexpr ULONG NOTIFY_BEGIN_INBOUND_FLUSH = 0x00040000;
constexpr ULONG NOTIFY_BEGIN_OUTBOUND_FLUSH = 0x00080000;
constexpr ULONG STATUS_AVAILABLE = 0x00000001;
constexpr ULONG STATUS_FAILURE = 0x00000004;
constexpr ULONG STATUS_INBOUND_ENABLED = 0x00010000;
constexpr ULONG STATUS_INBOUND_FLUSH = 0x00040000;
constexpr ULONG STATUS_OUTBOUND_ENABLED = 0x00100000;
constexpr ULONG STATUS_OUTBOUND_FLUSH = 0x00400000;
constexpr ULONG NOTIFY_NEWMAIL = 0x00000001;  // SpoolerNotify
constexpr ULONG FLUSH_UPLOAD = 0x00000002;
constexpr ULONG FLUSH_DOWNLOAD = 0x00000004;
constexpr ULONG OPTION_TYPE_MESSAGE = 2;

// Message service entry: contexts and flags.
constexpr ULONG MSG_SERVICE_INSTALL = 1;
constexpr ULONG MSG_SERVICE_CREATE = 2;
constexpr ULONG MSG_SERVICE_CONFIGURE = 3;
constexpr ULONG MSG_SERVICE_DELETE = 4;
constexpr ULONG MSG_SERVICE_UNINSTALL = 5;
constexpr ULONG SERVICE_UI_ALWAYS = 0x00000002;

// Interface identifier.
struct Guid {
  std::uint32_t data1;
  std::uint16_t data2;
  std::uint16_t data3;
  std::uint8_t data4[8];
  friend bool operator==(const Guid&, const Guid&) = default;
};

// Identifier of a profile section (a provider's or a service's).
struct MapiUid {
  std::uint8_t ab[16];
  friend bool operator==(const MapiUid&, const MapiUid&) = default;
};

// 100-nanosecond intervals since 1601-01-01, UTC, in two halves.
struct FileTime {
  std::uint32_t low;
  std::uint32_t high;
};

FileTime FileTimeFromUnix(std::time_t seconds);
std::time_t UnixFromFileTime(FileTime time);

struct Binary {
  ULONG size;
  std::uint8_t* data;
};

union PropUnion {
  LONG l;
  std::uint16_t b;  // PT_BOOLEAN: 0 false, anything else true
  std::int64_t li;
  char* str;        // PT_STRING8, nul-terminated
  Binary bin;
  FileTime ft;
  HRESULT err;      // PT_ERROR: why the value is missing
};

struct PropValue {
  ULONG tag;
  ULONG pad;
  PropUnion value;
};

// A list of tags. `tags` may point anywhere (callers pass static arrays).
struct PropTagArray {
  ULONG count;
  const ULONG* tags;
};

// One row of a table: its property array (a block of its own).
struct Row {
  ULONG count;
  PropValue* props;
};

// Rows from QueryRows: the set and each row's array are separate blocks;
// FreeProws frees them all. `rows` points into the set's own block.
struct RowSet {
  ULONG count;
  Row* rows;
};

// Recipient entries for ModifyRecipients share the row set's layout and are
// freed the same way.
using AdrEntry = Row;
using AdrList = RowSet;

// What IStream::Stat reports.
struct StreamStat {
  std::uint64_t size;
};

// The provider's message option record (IXPLogon::RegisterOptions).
struct OptionData {
  ULONG flags;
  const Guid* recipGuid;
  char* adrType;
  char* dllName;
  ULONG ordinal;
  ULONG optionsDataSize;
  std::uint8_t* optionsData;
  ULONG optionsPropCount;
  PropValue* optionsProps;
};

// A failure description some calls can hand back; never filled here.
struct MapiError;

}  // namespace corvane::mapi
