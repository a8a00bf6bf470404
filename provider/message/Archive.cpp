/*
 * Implements the binary archive. Writers append little-endian bytes to out_, and readers advance
 * pos_ through in_ only after Need or Require has confirmed that the bytes are there. Strings and
 * counts use growing length prefixes, each wider form announced by a marker value. Object tags
 * draw indexes from one sequence shared by classes and objects: the first object of a class takes
 * an index for the class and one for itself, and later objects refer back to the class index.
 * Storing tracks classes in storedClasses_ and loading rebuilds the same numbering in loaded_.
 */
#include "provider/message/Archive.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvane {
namespace {

// Tags of an object reference (docs/storage-archive.md).
constexpr std::uint16_t kNullTag = 0;
// A 16-bit tag equal to this means a 32-bit reference follows.
constexpr std::uint16_t kBigObjectTag = 0x7FFF;
// With this bit set, the low 15 bits are a class index.
constexpr std::uint16_t kClassTag = 0x8000;
// Introduces a class by schema and name.
constexpr std::uint16_t kNewClassTag = 0xFFFF;
// In the 32-bit form, this bit marks a class index.
constexpr std::uint32_t kBigClassTag = 0x80000000;
// nextIndex_ must be below this before a tag is written. One tag adds at most two, so each index
// stays under 0x7FFFFFFF, clear of kBigClassTag.
constexpr std::uint32_t kMaxIndex = 0x7FFFFFFE;

// String length markers.
constexpr std::uint8_t kWordLength = 0xFF;
// A 16-bit length equal to this after the 0xFF byte marks a UTF-16 string, which is never written
// and is refused on reading.
constexpr std::uint16_t kUnicodeMarker = 0xFFFE;
// A 16-bit length equal to this after the 0xFF byte means a 32-bit length follows.
constexpr std::uint16_t kDwordLength = 0xFFFF;
// A 32-bit length equal to this would announce a 64-bit length, which neither direction supports.
constexpr std::uint32_t kQwordLength = 0xFFFFFFFF;

// A 16-bit count equal to this means a 32-bit count follows.
constexpr std::uint16_t kDwordCount = 0xFFFF;

// The classes an archive can create when it reads them back.
constexpr std::string_view kCreatableClasses[] = {"Message", "Recipient", "Attachment"};

std::string Describe(std::size_t offset, const std::string& what) {
  return "archive: " + what + " (offset " + std::to_string(offset) + ")";
}

}  // namespace

ArchiveException::ArchiveException(Cause cause, std::size_t offset, const std::string& what)
    : std::runtime_error(Describe(offset, what)), cause_(cause), offset_(offset) {}

Archive::Archive() : storing_(true) {}

Archive::Archive(std::span<const std::uint8_t> input) : storing_(false), in_(input) {}

// The offset reported is the output size when storing and the read position when loading.
void Archive::Fail(ArchiveException::Cause cause, const std::string& what) const {
  throw ArchiveException(cause, storing_ ? out_.size() : pos_, what);
}

// Need covers fixed-size values and reports Truncated. Require covers sizes read from the input
// and reports TooLarge.
void Archive::Need(std::size_t size) const {
  if (Remaining() < size)
    Fail(ArchiveException::Cause::Truncated,
         "the input ends inside a value of " + std::to_string(size) + " bytes");
}

void Archive::Require(std::size_t size, const char* what) const {
  if (Remaining() < size)
    Fail(ArchiveException::Cause::TooLarge, std::string(what) + " of " + std::to_string(size) +
                                                " bytes exceeds the " +
                                                std::to_string(Remaining()) + " bytes that remain");
}

// Storing.

void Archive::WriteU8(std::uint8_t value) { out_.push_back(value); }

void Archive::WriteU16(std::uint16_t value) {
  out_.push_back(static_cast<std::uint8_t>(value));
  out_.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Archive::WriteU32(std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>(value >> shift));
}

void Archive::WriteBytes(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

// Example: 300 bytes are written as FF, 2C 01 and then the text; 70000 bytes as FF, FF FF, 70 11
// 01 00 and then the text. A 16-bit length stops below the UTF-16 marker.
void Archive::WriteString(std::string_view text) {
  const std::size_t length = text.size();
  if (length < kWordLength) {
    WriteU8(static_cast<std::uint8_t>(length));
  } else if (length < kUnicodeMarker) {
    WriteU8(kWordLength);
    WriteU16(static_cast<std::uint16_t>(length));
  } else if (length < kQwordLength) {
    WriteU8(kWordLength);
    WriteU16(kDwordLength);
    WriteU32(static_cast<std::uint32_t>(length));
  } else {
    // Fail throws, so nothing is written for a string this long.
    Fail(ArchiveException::Cause::WriteFailed, "string of " + std::to_string(length) + " bytes");
  }
  WriteBytes({reinterpret_cast<const std::uint8_t*>(text.data()), length});
}

void Archive::WriteTime(std::time_t time) {
  using Limits = std::numeric_limits<std::int32_t>;
  // time_t may be wider than 32 bits; values outside the int32 range are stored as the nearest
  // limit instead of wrapping.
  const auto clamped = std::clamp<std::int64_t>(time, Limits::min(), Limits::max());
  WriteI32(static_cast<std::int32_t>(clamped));
}

// Example: 70000 becomes FF FF 70 11 01 00; counts below 0xFFFF take two bytes.
void Archive::WriteCount(std::size_t count) {
  if (count < kDwordCount) {
    WriteU16(static_cast<std::uint16_t>(count));
  } else if (count <= std::numeric_limits<std::uint32_t>::max()) {
    WriteU16(kDwordCount);
    WriteU32(static_cast<std::uint32_t>(count));
  } else {
    Fail(ArchiveException::Cause::WriteFailed, "list of " + std::to_string(count) + " elements");
  }
}

// Example: the first Message takes class index 1 and object index 2; a second Message writes
// 0x8001 and takes index 3.
void Archive::WriteObjectTag(std::string_view className) {
  if (nextIndex_ >= kMaxIndex) Fail(ArchiveException::Cause::WriteFailed, "too many objects");
  auto known = std::find_if(storedClasses_.begin(), storedClasses_.end(),
                            [&](const auto& entry) { return entry.first == className; });
  if (known != storedClasses_.end()) {
    // Indexes up to 0x7FFE fit beside the 0x8000 flag; larger ones use the 0x7FFF escape and a
    // 32-bit value carrying its own flag.
    if (known->second < kBigObjectTag) {
      WriteU16(static_cast<std::uint16_t>(kClassTag | known->second));
    } else {
      WriteU16(kBigObjectTag);
      WriteU32(kBigClassTag | known->second);
    }
  } else {
    WriteU16(kNewClassTag);
    WriteU16(kSchema);
    WriteU16(static_cast<std::uint16_t>(className.size()));
    WriteBytes({reinterpret_cast<const std::uint8_t*>(className.data()), className.size()});
    // The name is kept as a view, so it must outlive the archive; SerializeList passes the static
    // kClassName constants.
    storedClasses_.emplace_back(className, nextIndex_++);
  }
  ++nextIndex_;  // the object's own index
}

// Loading.

std::uint8_t Archive::ReadU8() {
  Need(1);
  return in_[pos_++];
}

std::uint16_t Archive::ReadU16() {
  Need(2);
  auto value = static_cast<std::uint16_t>(in_[pos_] | in_[pos_ + 1] << 8);
  pos_ += 2;
  return value;
}

std::uint32_t Archive::ReadU32() {
  Need(4);
  std::uint32_t value = 0;
  // Built from the highest byte down, so bytes 01 02 03 04 yield 0x04030201.
  for (int i = 3; i >= 0; --i) value = value << 8 | in_[pos_ + static_cast<std::size_t>(i)];
  pos_ += 4;
  return value;
}

void Archive::ReadBytes(std::span<std::uint8_t> out) {
  Need(out.size());
  // memcpy is skipped when `out` is empty, because its data() may be null.
  if (!out.empty()) std::memcpy(out.data(), in_.data() + pos_, out.size());
  pos_ += out.size();
}

std::string Archive::ReadString() {
  const std::size_t start = pos_;
  std::uint32_t length = ReadU8();
  // Mirrors WriteString's markers, rejecting the two forms it never writes. Errors report where
  // the length began.
  if (length == kWordLength) {
    length = ReadU16();
    if (length == kUnicodeMarker)
      throw ArchiveException(ArchiveException::Cause::BadLength, start, "UTF-16 string marker");
    if (length == kDwordLength) {
      length = ReadU32();
      if (length == kQwordLength)
        throw ArchiveException(ArchiveException::Cause::BadLength, start, "64-bit string length");
    }
  }
  // Checked before the string is built, so a bogus length raises instead of causing a huge
  // allocation.
  Require(length, "string");
  std::string text(reinterpret_cast<const char*>(in_.data() + pos_), length);
  pos_ += length;
  return text;
}

std::time_t Archive::ReadTime() { return static_cast<std::time_t>(ReadI32()); }

std::size_t Archive::ReadCount() {
  std::size_t count = ReadU16();
  if (count == kDwordCount) count = ReadU32();
  // Every element takes at least one byte.
  if (count > Remaining())
    Fail(ArchiveException::Cause::TooLarge, "list count " + std::to_string(count) + " exceeds the " +
                                                std::to_string(Remaining()) + " bytes that remain");
  return count;
}

// Accepts only a tag that starts a new object: a new-class tag or a reference to a known class.
// Errors carry the offset of the tag itself.
void Archive::ReadObjectTag(std::string_view className) {
  const std::size_t start = pos_;
  auto fail = [start](ArchiveException::Cause cause, const std::string& what) {
    throw ArchiveException(cause, start, what);
  };

  const std::uint16_t tag = ReadU16();
  if (tag == kNewClassTag) {
    const std::uint16_t schema = ReadU16();
    const std::uint16_t length = ReadU16();
    // Checked before the view is formed, so the view never reaches past the input.
    Require(length, "class name");
    std::string_view name(reinterpret_cast<const char*>(in_.data() + pos_), length);
    pos_ += length;
    // The name is consumed before it is validated, so the error messages can quote it.
    if (schema != kSchema)
      fail(ArchiveException::Cause::BadSchema, "schema " + std::to_string(schema) + " of class '" +
                                                   std::string(name) + "'");
    auto known = std::find(std::begin(kCreatableClasses), std::end(kCreatableClasses), name);
    if (known == std::end(kCreatableClasses))
      fail(ArchiveException::Cause::UnknownClass, "unknown class '" + std::string(name) + "'");
    // The class takes its index before the match against className is checked, mirroring how
    // storing numbers it.
    loaded_.push_back({true, *known});
    if (*known != className)
      fail(ArchiveException::Cause::WrongClass,
           "class '" + std::string(name) + "' where '" + std::string(className) + "' belongs");
    // The object's own index.
    loaded_.push_back({false, *known});
    return;
  }

  std::uint32_t index = tag;
  bool classIndex = false;
  if (tag == kBigObjectTag) {
    const std::uint32_t wide = ReadU32();
    classIndex = (wide & kBigClassTag) != 0;
    index = wide & ~kBigClassTag;
  } else if (tag & kClassTag) {
    classIndex = true;
    index = tag & ~kClassTag;
  }

  // Each reference to an object index raises, so each object is read exactly once. The message
  // only says whether the index was null, already used or not yet reached.
  if (!classIndex) {
    if (index == kNullTag) fail(ArchiveException::Cause::BadIndex, "null object in a list");
    if (index <= loaded_.size())
      fail(ArchiveException::Cause::BadIndex,
           "second reference to object " + std::to_string(index));
    fail(ArchiveException::Cause::BadIndex, "object index " + std::to_string(index) +
                                                " not yet in the archive");
  }
  // The index must name an entry that is already loaded and is a class.
  if (index == 0 || index > loaded_.size() || !loaded_[index - 1].isClass)
    fail(ArchiveException::Cause::BadIndex, "index " + std::to_string(index) + " is not a class");
  if (loaded_[index - 1].className != className)
    fail(ArchiveException::Cause::WrongClass, "class '" + std::string(loaded_[index - 1].className) +
                                                  "' where '" + std::string(className) +
                                                  "' belongs");
  // The object's own index, matching ++nextIndex_ on the storing side.
  loaded_.push_back({false, className});
}

}  // namespace corvane
