/*
 * Holds bytes either in an owned buffer (owned_, capacity_) or as a borrowed view of caller
 * memory, with view_ and size_ describing the contents. Reserve and Append copy a borrowed view
 * into an owned buffer before writing, and Release copies likewise before handing the buffer out.
 */
#include "db/Blob.h"

#include <algorithm>
#include <cstring>

namespace corvane::db {

Blob::Blob(const std::uint8_t* bytes, std::size_t size) { Append(bytes, size); }

Blob::Blob(std::size_t size, std::uint8_t fill) {
  Reserve(size);
  std::memset(owned_.get(), fill, size);
  size_ = size;
}

Blob::Blob(const Blob& other) { Append(other.view_, other.size_); }

Blob& Blob::operator=(const Blob& other) {
  if (this != &other) {
    Blob copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Blob::Blob(Blob&& other) noexcept
    : owned_(std::move(other.owned_)),
      capacity_(other.capacity_),
      view_(other.view_),
      size_(other.size_) {
  other.Clear();
}

Blob& Blob::operator=(Blob&& other) noexcept {
  owned_ = std::move(other.owned_);
  capacity_ = other.capacity_;
  view_ = other.view_;
  size_ = other.size_;
  other.Clear();
  return *this;
}

// The borrowed bytes must outlive the blob, or at least last until an Append or Reserve copies
// them.
void Blob::Borrow(const std::uint8_t* bytes, std::size_t size) {
  Clear();
  view_ = size == 0 ? nullptr : bytes;
  size_ = size;
}

void Blob::Clear() {
  owned_.reset();
  capacity_ = 0;
  view_ = nullptr;
  size_ = 0;
}

void Blob::Reserve(std::size_t capacity) {
  if (owned_ && capacity <= capacity_) return;
  // Never shrinks below the contents, so copying size_ bytes fits.
  capacity = std::max(capacity, size_);
  if (capacity == 0) return;
  auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  if (size_ != 0) std::memcpy(grown.get(), view_, size_);
  owned_ = std::move(grown);
  capacity_ = capacity;
  view_ = owned_.get();
}

void Blob::Append(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return;
  // Doubles capacity; for example, appending 10 bytes to 8 held at capacity 8 reserves max(18, 16)
  // = 18.
  if (!owned_ || size_ + size > capacity_) Reserve(std::max(size_ + size, 2 * capacity_));
  std::memcpy(owned_.get() + size_, bytes, size);
  size_ += size;
}

std::unique_ptr<std::uint8_t[]> Blob::Release() {
  // The caller gets an owned buffer, and an empty blob yields null.
  if (size_ != 0 && !owned_) Reserve(size_);
  auto bytes = std::move(owned_);
  Clear();
  return bytes;
}

bool operator==(const Blob& a, const Blob& b) {
  return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.view_, b.view_, a.size_) == 0);
}

}  // namespace corvane::db
