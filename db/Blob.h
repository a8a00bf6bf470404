#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvane::db {

// The value of a long binary column: a block of bytes of any length.
//
// A block read from the database owns its bytes as one plain array, which
// Release hands on without a copy. A block to be written may instead borrow
// bytes that the caller keeps alive until the row is written (Borrow), so
// that writing copies nothing either.
class Blob {
 public:
  Blob() = default;
  // A copy of `size` bytes at `bytes`.
  Blob(const std::uint8_t* bytes, std::size_t size);
  // `size` bytes of `fill`.
  Blob(std::size_t size, std::uint8_t fill);
  Blob(const Blob& other);
  Blob& operator=(const Blob& other);
  Blob(Blob&& other) noexcept;
  Blob& operator=(Blob&& other) noexcept;
  ~Blob() = default;

  void Borrow(const std::uint8_t* bytes, std::size_t size);
  void Clear();
  // Room for `capacity` bytes, so that appending up to there allocates
  // nothing. Throws std::bad_alloc.
  void Reserve(std::size_t capacity);
  // Throws std::bad_alloc; the block is unchanged then.
  void Append(const std::uint8_t* bytes, std::size_t size);
  // The bytes (at least size() of them, null when empty), leaving the block
  // empty. A borrowed block is copied.
  std::unique_ptr<std::uint8_t[]> Release();

  const std::uint8_t* data() const { return view_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  friend bool operator==(const Blob& a, const Blob& b);

 private:
  std::unique_ptr<std::uint8_t[]> owned_;
  std::size_t capacity_ = 0;
  const std::uint8_t* view_ = nullptr;  // owned_ or the borrowed bytes
  std::size_t size_ = 0;
};

}  // namespace corvane::db
