#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <list>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The binary archive of the storage file: little-endian primitives, counted
// lists and tagged object references (docs/storage-archive.md has the byte
// layout). One archive either stores into a byte buffer of its own or loads
// from bytes it is given; it never reads past them.
namespace corvane {

class ArchiveException : public std::runtime_error {
 public:
  enum class Cause {
    Truncated,     // the input ends inside a value
    TooLarge,      // a length, size or count exceeds the bytes that remain
    BadSchema,     // a class schema other than 1
    UnknownClass,  // a class name the archive cannot create
    WrongClass,    // a known class where another one belongs
    BadIndex,      // a reference to no class, to null, or to an earlier object
    BadLength,     // a string length marker that is never written
    OutOfMemory,   // allocation failed while loading
    WriteFailed,   // a value the layout cannot hold
  };

  ArchiveException(Cause cause, std::size_t offset, const std::string& what);

  Cause GetCause() const noexcept { return cause_; }
  // Byte offset in the archive at which the problem was found.
  std::size_t Offset() const noexcept { return offset_; }

 private:
  Cause cause_;
  std::size_t offset_;
};

class Archive {
 public:
  static constexpr std::uint16_t kSchema = 1;

  // An archive that stores into its own buffer (see Bytes / TakeBytes).
  Archive();
  // An archive that loads from `input`, which must outlive it.
  explicit Archive(std::span<const std::uint8_t> input);
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool IsStoring() const { return storing_; }
  bool IsLoading() const { return !storing_; }

  // Storing: what has been written so far.
  const std::vector<std::uint8_t>& Bytes() const { return out_; }
  std::vector<std::uint8_t> TakeBytes() { return std::move(out_); }

  // Loading: position and what is left.
  std::size_t Offset() const { return pos_; }
  std::size_t Remaining() const { return in_.size() - pos_; }
  bool AtEnd() const { return pos_ == in_.size(); }

  void WriteU8(std::uint8_t value);
  void WriteU16(std::uint16_t value);
  void WriteU32(std::uint32_t value);
  void WriteI32(std::int32_t value) { WriteU32(static_cast<std::uint32_t>(value)); }
  void WriteBytes(std::span<const std::uint8_t> bytes);
  void WriteString(std::string_view text);
  void WriteTime(std::time_t time);
  void WriteCount(std::size_t count);

  std::uint8_t ReadU8();
  std::uint16_t ReadU16();
  std::uint32_t ReadU32();
  std::int32_t ReadI32() { return static_cast<std::int32_t>(ReadU32()); }
  // Copies the next out.size() bytes into `out`.
  void ReadBytes(std::span<std::uint8_t> out);
  std::string ReadString();
  std::time_t ReadTime();
  // A list count; never more than the bytes that remain.
  std::size_t ReadCount();
  // Raises TooLarge unless at least `size` bytes remain; call before
  // allocating a buffer whose size came from the input.
  void Require(std::size_t size, const char* what) const;

  // Tagged object references. WriteObjectTag writes the class tag (full or
  // short form) and takes the object's index; the object's data follows.
  // ReadObjectTag reads one tag, checks that it introduces a new object of
  // class `className`, and records it; anything else raises.
  void WriteObjectTag(std::string_view className);
  void ReadObjectTag(std::string_view className);

  // A counted list of owned objects of class T (T::kClassName, a default
  // constructor and Serialize(Archive&)). Storing writes every element;
  // loading appends each element to `list` once it is read completely, so
  // on failure the elements read before stay in the list.
  template <class T>
  void SerializeList(std::list<std::unique_ptr<T>>& list);

  [[noreturn]] void Fail(ArchiveException::Cause cause, const std::string& what) const;

 private:
  struct LoadedEntry {
    bool isClass;
    std::string_view className;  // one of the creatable class names
  };

  void Need(std::size_t size) const;

  bool storing_;
  // Storing.
  std::vector<std::uint8_t> out_;
  std::vector<std::pair<std::string_view, std::uint32_t>> storedClasses_;
  std::uint32_t nextIndex_ = 1;
  // Loading. Entry i is index i + 1.
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::vector<LoadedEntry> loaded_;
};

template <class T>
void Archive::SerializeList(std::list<std::unique_ptr<T>>& list) {
  if (IsStoring()) {
    WriteCount(list.size());
    for (auto& element : list) {
      if (!element) Fail(ArchiveException::Cause::WriteFailed, "null element in a list");
      WriteObjectTag(T::kClassName);
      element->Serialize(*this);
    }
    return;
  }
  std::size_t count = ReadCount();
  try {
    for (std::size_t i = 0; i < count; ++i) {
      ReadObjectTag(T::kClassName);
      auto element = std::make_unique<T>();
      element->Serialize(*this);
      list.push_back(std::move(element));
    }
  } catch (const std::bad_alloc&) {
    Fail(ArchiveException::Cause::OutOfMemory, "out of memory");
  }
}

}  // namespace corvane
