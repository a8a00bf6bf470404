/*
 * Keeps a profile as an ordered list of sections, each a property bag keyed by a 16-byte
 * identifier, and stores it as a text file. The file starts with a fixed version line. Each
 * section follows as a `section` line giving its identifier in hex, then one line per property:
 * the tag as eight hex digits, a space and the value. Load parses such a file, and Save writes the
 * whole profile back through a temporary file and a rename. ProfileSection copies one section when
 * opened and returns it to the Profile at SaveChanges, which saves the file; Support and
 * ProviderAdmin open these sections.
 */
#include "platform/mapi/Profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace corvane::mapi {
namespace {

constexpr std::string_view kFirstLine = "corvane-profile 1";
constexpr std::uintmax_t kMaxFileSize = 16 * 1024 * 1024;
constexpr char kHex[] = "0123456789abcdef";

// Writes lower-case hex, two digits per byte. Unhex reads either case, so the upper-case tags that
// Save writes still parse.
std::string Hex(const void* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<const std::uint8_t*>(data)[i];
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Unhex(std::string_view text, std::string& out) {
  // Odd lengths are refused. Empty text gives an empty result and succeeds.
  if (text.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high * 16 + low);
  }
  return true;
}

// A string value: in double quotes; a backslash, a quote and every byte below
// 0x20 or equal to 0x7F are written as \xHH, other bytes as they are.
std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '"' || c == '\\')
      out += "\\x" + Hex(&byte, 1);
    else
      out += c;
  }
  return out + "\"";
}

bool Unquote(std::string_view text, std::string& out) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  text = text.substr(1, text.size() - 2);
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') return false;
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    std::string byte;
    // Only the \xHH form is accepted, so a backslash needs three more characters. For example,
    // \x41 at index 0 of a four-character body passes because 3 < 4, and i then skips past those
    // characters.
    if (i + 3 >= text.size()) return false;
    if (text.substr(i + 1, 1) != "x" || !Unhex(text.substr(i + 2, 2), byte)) return false;
    out += byte;
    i += 3;
  }
  return true;
}

template <class T>
bool Number(std::string_view text, T& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed, and empty text fails. The type's range bounds the value, so
  // PT_LONG parses as 32 bits and 2147483648 is refused.
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

std::string ValueText(const StoredProp& prop) {
  switch (PropType(prop.tag)) {
    case PT_STRING8: return Quote(prop.bytes);
    case PT_BINARY: return Hex(prop.bytes.data(), prop.bytes.size());
    default: return std::to_string(prop.number);
  }
}

bool ParseValue(ULONG tag, std::string_view text, StoredProp& prop) {
  prop = StoredProp{tag, 0, {}};
  switch (PropType(tag)) {
    case PT_STRING8: return Unquote(text, prop.bytes);
    case PT_BINARY: return Unhex(text, prop.bytes);
    case PT_LONG: {
      std::int32_t n = 0;
      if (!Number(text, n)) return false;
      prop.number = n;
      return true;
    }
    // Booleans are written as 0 or 1, and only those two are read back.
    case PT_BOOLEAN: return (text == "0" || text == "1") && Number(text, prop.number);
    case PT_I8: case PT_SYSTIME: return Number(text, prop.number);
    default: return false;
  }
}

MapiUid NewUid() {
  std::random_device random;
  MapiUid uid{};
  // Each result is cut down to its low byte.
  for (auto& byte : uid.ab) byte = static_cast<std::uint8_t>(random());
  return uid;
}

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Interrupted writes are retried. A zero-byte write counts as failure, so the loop cannot spin
    // forever.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string Profile::Folder() {
  std::string base;
  // XDG_CONFIG_HOME is used only when it is an absolute path. Without HOME, the folder is relative
  // to the working directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    base = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    base = std::string(home) + "/.config";
  else
    base = ".config";
  return base + "/Tavrik/Profiles";
}

bool Profile::ValidName(std::string_view name) {
  // Keeps a name to one file inside the folder: no slash, no leading dot (which rules out . and
  // ..), no control bytes, and at most 64 bytes.
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

std::string Profile::PathFor(std::string_view name) {
  if (!ValidName(name)) return {};
  return Folder() + "/" + std::string(name) + ".profile";
}

Profile::Profile(std::string path) : path_(std::move(path)) {}

std::shared_ptr<Profile> Profile::Load(const std::string& path, std::string* error) {
  auto profile = std::make_shared<Profile>(path);
  const auto fail = [&](const std::string& why) -> std::shared_ptr<Profile> {
    if (error) *error = path + ": " + why;
    return nullptr;
  };
  std::error_code ec;
  // A missing file is not an error. It loads as an empty profile, and Save creates the file at
  // this path.
  if (!std::filesystem::exists(path, ec)) return ec ? fail(ec.message()) : profile;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(ec.message());
  if (size > kMaxFileSize) return fail("larger than 16 MiB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(std::strerror(errno));
  std::string line;
  int number = 0;
  PropertyBag* section = nullptr;
  while (std::getline(in, line)) {
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (number == 1) {
      if (line != kFirstLine) return fail(where + "not a profile (or of a later version)");
      continue;
    }
    // Blank lines and # lines are skipped. Save writes neither, so they are lost at the next save.
    if (line.empty() || line.front() == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string_view key = std::string_view(line).substr(0, space);
    const std::string_view value =
        space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1);
    if (key == "section") {
      std::string bytes;
      if (!Unhex(value, bytes) || bytes.size() != sizeof(MapiUid::ab))
        return fail(where + "bad section identifier");
      MapiUid uid{};
      std::memcpy(uid.ab, bytes.data(), sizeof uid.ab);
      // Identifiers stay unique, which Section and SetSection rely on to find a single section.
      if (profile->Section(uid)) return fail(where + "section given twice");
      profile->sections_.emplace_back(uid, PropertyBag());
      // The pointer is taken after emplace_back, so it stays valid until the next section is
      // added, and that section's line replaces it.
      section = &profile->sections_.back().second;
      continue;
    }
    std::string tagBytes;
    if (key.size() != 8 || !Unhex(key, tagBytes)) return fail(where + "bad property tag");
    ULONG tag = 0;
    // The eight digits are big-endian: 0037001E gives the bytes 00 37 00 1E and the tag
    // 0x0037001E.
    for (const char c : tagBytes) tag = (tag << 8) | static_cast<std::uint8_t>(c);
    StoredProp prop;
    if (!section) return fail(where + "property outside a section");
    if (!StoredProp::Storable(PropType(tag)) || !ParseValue(tag, value, prop))
      return fail(where + "bad value");
    section->Set(std::move(prop));
  }
  if (in.bad()) return fail(std::strerror(errno));
  // A file with no lines is refused. A file holding only the first line loads as an empty profile.
  if (number == 0) return fail("empty file");
  return profile;
}

bool Profile::Save(std::string* error) const {
  const auto fail = [&](const std::string& why) {
    if (error) *error = path_ + ": " + why;
    return false;
  };
  std::ostringstream text;
  text << kFirstLine << '\n';
  for (const auto& [uid, bag] : sections_) {
    text << "section " << Hex(uid.ab, sizeof uid.ab) << '\n';
    for (const StoredProp& prop : bag.Props()) {
      char tag[9];
      // The tag is written upper-case and zero-padded to eight digits, matching the eight-digit
      // rule in Load.
      std::snprintf(tag, sizeof tag, "%08X", prop.tag);
      text << tag << ' ' << ValueText(prop) << '\n';
    }
  }
  const std::filesystem::path path(path_);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  const std::string temporary = path_ + ".new";
  // Mode 0600 limits the file to its owner. O_TRUNC discards any temporary left over from an
  // earlier failed save.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  const bool written = WriteAll(fd, text.str()) && ::fsync(fd) == 0;
  // errno is saved here because close may change it.
  const int writeErrno = errno;
  ::close(fd);
  // The data is synced before the rename, so the path holds either the old file or the complete
  // new one. On any failure the temporary file is removed.
  if (!written || ::rename(temporary.c_str(), path_.c_str()) != 0) {
    const int why = written ? errno : writeErrno;
    ::unlink(temporary.c_str());
    return fail(std::strerror(why));
  }
  // Syncing the folder makes the rename itself durable. Failing to open the folder does not fail
  // the save.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

MapiUid Profile::AddProvider(std::string_view dllName, std::string_view displayName) {
  const MapiUid uid = NewUid();
  PropertyBag bag;
  // The identifier is also stored in the section as PR_PROVIDER_UID, as 16 bytes.
  bag.SetBinary(PR_PROVIDER_UID, std::string(reinterpret_cast<const char*>(uid.ab), sizeof uid.ab));
  bag.SetText(PR_PROVIDER_DLL_NAME, dllName);
  bag.SetText(PR_DISPLAY_NAME, displayName);
  sections_.emplace_back(uid, std::move(bag));
  return uid;
}

std::vector<MapiUid> Profile::Providers() const {
  std::vector<MapiUid> uids;
  for (const auto& [uid, bag] : sections_)
    if (bag.Find(PR_PROVIDER_DLL_NAME)) uids.push_back(uid);
  return uids;
}

const PropertyBag* Profile::Section(const MapiUid& uid) const {
  for (const auto& [id, bag] : sections_)
    if (id == uid) return &bag;
  return nullptr;
}

void Profile::SetSection(const MapiUid& uid, PropertyBag properties) {
  for (auto& [id, bag] : sections_)
    if (id == uid) {
      bag = std::move(properties);
      return;
    }
  // An unknown identifier adds a new section at the end.
  sections_.emplace_back(uid, std::move(properties));
}

ProfileSection::ProfileSection(std::shared_ptr<Profile> profile, MapiUid uid, bool writable)
    : PropObject([&] {
        const PropertyBag* bag = profile->Section(uid);
        return bag ? *bag : PropertyBag();
      }(), writable, SIZE_MAX),
      profile_(std::move(profile)),
      uid_(uid) {}

HRESULT ProfileSection::SaveChanges(ULONG) {
  if (!writable_) return MAPI_E_NO_ACCESS;
  // Replaces the whole section with this copy, then saves the entire profile file. A failed save
  // returns MAPI_E_CALL_FAILED, but the in-memory section has already been replaced.
  profile_->SetSection(uid_, bag_);
  return profile_->Save(nullptr) ? S_OK : MAPI_E_CALL_FAILED;
}

Support::Support(std::shared_ptr<Profile> profile, MapiUid provider)
    : profile_(std::move(profile)), provider_(provider) {}

HRESULT Support::GetMemAllocRoutines(AllocateBufferFn* allocate, AllocateMoreFn* allocateMore,
                                     FreeBufferFn* free) {
  if (allocate) *allocate = AllocateBuffer;
  if (allocateMore) *allocateMore = AllocateMore;
  if (free) *free = FreeBuffer;
  return S_OK;
}

HRESULT Support::ModifyStatusRow(ULONG count, const PropValue* props, ULONG flags) {
  // With STATUSROW_UPDATE, the new values merge into the current row; otherwise they replace it.
  // The row is swapped in only once Set accepts every value.
  PropertyBag row = flags & STATUSROW_UPDATE ? statusRow_ : PropertyBag();
  if (HRESULT hr = row.Set(count, props); Failed(hr)) return hr;
  statusRow_ = std::move(row);
  if (notice_) notice_();
  return S_OK;
}

HRESULT Support::OpenProfileSection(const MapiUid* uid, ULONG flags, IProfSect** section) {
  if (!section) return E_INVALIDARG;
  *section = new ProfileSection(profile_, uid ? *uid : provider_, (flags & MAPI_MODIFY) != 0);
  return S_OK;
}

HRESULT Support::CommitSavedMessages(ULONG* committed) {
  if (!committed) return E_INVALIDARG;
  *committed = 0;
  if (!commit_) return MAPI_E_NO_SUPPORT;
  *committed = commit_();
  return S_OK;
}

HRESULT Support::SpoolerNotify(ULONG flags, void*) {
  if (!(flags & NOTIFY_NEWMAIL)) return MAPI_E_NO_SUPPORT;
  if (notice_) notice_();
  return S_OK;
}

ProviderAdmin::ProviderAdmin(std::shared_ptr<Profile> profile) : profile_(std::move(profile)) {}

HRESULT ProviderAdmin::GetProviderTable(ULONG, IMAPITable** table) {
  if (!table) return E_INVALIDARG;
  std::vector<PropertyBag> rows;
  // Section cannot return null here, because Providers lists only identifiers that have a section.
  for (const MapiUid& uid : profile_->Providers()) rows.push_back(*profile_->Section(uid));
  *table = new Table(std::move(rows));
  return S_OK;
}

HRESULT ProviderAdmin::OpenProfileSection(const MapiUid* uid, const Guid*, ULONG flags,
                                          IProfSect** section) {
  // Unlike Support::OpenProfileSection, this method requires an identifier.
  if (!section || !uid) return E_INVALIDARG;
  *section = new ProfileSection(profile_, *uid, (flags & MAPI_MODIFY) != 0);
  return S_OK;
}

}  // namespace corvane::mapi
