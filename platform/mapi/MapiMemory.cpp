/*
 * Provides MAPI-style memory: each block is calloc'ed with a Header in front of it. AllocateMore
 * links extra blocks onto the first block of a chain, so a single FreeBuffer on that first block
 * frees the whole chain. ScDupPropset packs a property array, together with its strings and binary
 * data, into one allocation. FreeProws frees a row set and the properties of each of its rows.
 */
#include "platform/mapi/MapiMemory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace corvane::mapi {
namespace {

// Every block is preceded by this header. A chain's first block links the
// chained blocks; each chained block points back at the first.
struct alignas(std::max_align_t) Header {
  // kLive while the block is allocated; kFreed is written just before the block is freed.
  std::uint32_t magic;
  Header* first;  // chained block: the chain's first block; first block: itself
  Header* next;   // the next chained block
};

constexpr std::uint32_t kLive = 0x4D425243;  // "CRBM"
constexpr std::uint32_t kFreed = 0x46524545;

// alignas(max_align_t) makes sizeof(Header) a multiple of the strictest alignment, so the caller's
// pointer just past the header suits any type, and stepping back one Header finds the header
// again.
Header* HeaderOf(void* block) { return static_cast<Header*>(block) - 1; }

Header* NewBlock(ULONG size) {
  // calloc zeroes everything, so `next` starts null and the caller's memory arrives zeroed.
  void* raw = std::calloc(1, sizeof(Header) + size);
  if (!raw) return nullptr;
  auto* header = static_cast<Header*>(raw);
  header->magic = kLive;
  header->first = header;
  return header;
}

// Rounds up to a multiple of 8: 13 becomes 16, 16 stays 16, 0 stays 0.
std::size_t Aligned(std::size_t size) { return (size + 7) & ~std::size_t{7}; }

}  // namespace

HRESULT AllocateBuffer(ULONG size, void** out) {
  if (!out) return E_INVALIDARG;
  Header* header = NewBlock(size);
  *out = header ? header + 1 : nullptr;
  return header ? S_OK : E_OUTOFMEMORY;
}

HRESULT AllocateMore(ULONG size, void* parent, void** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // `parent` may be the first block or any chained block; either way the new block is inserted
  // right after the chain's first block, so the newest block comes first.
  if (!parent || HeaderOf(parent)->magic != kLive) return E_INVALIDARG;
  Header* first = HeaderOf(parent)->first;
  Header* header = NewBlock(size);
  if (!header) return E_OUTOFMEMORY;
  header->first = first;
  header->next = first->next;
  first->next = header;
  *out = header + 1;
  return S_OK;
}

ULONG FreeBuffer(void* block) {
  if (!block) return 0;
  Header* header = HeaderOf(block);
  // Only the first block of a live chain is freed; a pointer to a chained block is ignored. The
  // result is 0 in every case.
  if (header->magic != kLive || header->first != header) return 0;
  while (header) {
    Header* next = header->next;
    header->magic = kFreed;
    std::free(header);
    header = next;
  }
  return 0;
}

void FreeProws(RowSet* rows) {
  if (!rows) return;
  // Each row's properties are freed on their own, before the row set itself.
  for (ULONG i = 0; i < rows->count; ++i) FreeBuffer(rows->rows[i].props);
  FreeBuffer(rows);
}

HRESULT ScDupPropset(int count, const PropValue* props, AllocateBufferFn allocate,
                     PropValue** out) {
  if (!out || count < 0 || (count > 0 && !props) || !allocate) return E_INVALIDARG;
  *out = nullptr;
  // The layout is the PropValue array rounded up to 8, then each payload rounded up to 8. For
  // example, a string "abc" takes Aligned(4) = 8 and a 5-byte binary value takes Aligned(5) = 8.
  std::size_t size = Aligned(sizeof(PropValue) * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const PropValue& v = props[i];
    switch (PropType(v.tag)) {
      case PT_STRING8:
        // A null string is copied as an empty one, taking one byte that rounds up to 8.
        size += Aligned((v.value.str ? std::strlen(v.value.str) : 0) + 1);
        break;
      case PT_BINARY:
        size += Aligned(v.value.bin.size);
        break;
      case PT_UNSPECIFIED: case PT_NULL: case PT_LONG: case PT_ERROR: case PT_BOOLEAN:
      case PT_I8: case PT_SYSTIME:
        break;
      // Any other property type is refused before anything is allocated.
      default:
        return E_INVALIDARG;
    }
  }
  // The total must fit the ULONG that the allocator takes.
  if (size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  void* block = nullptr;
  const HRESULT hr = allocate(static_cast<ULONG>(size), &block);
  if (Failed(hr)) return hr;
  auto* copy = static_cast<PropValue*>(block);
  auto* data = static_cast<std::uint8_t*>(block) +
               Aligned(sizeof(PropValue) * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The struct copy carries the tag and any scalar value; the string and binary pointers are
    // then redirected into the new block, so the copy does not point into the source.
    copy[i] = props[i];
    if (PropType(props[i].tag) == PT_STRING8) {
      const char* text = props[i].value.str ? props[i].value.str : "";
      const std::size_t length = std::strlen(text) + 1;
      std::memcpy(data, text, length);
      copy[i].value.str = reinterpret_cast<char*>(data);
      data += Aligned(length);
    } else if (PropType(props[i].tag) == PT_BINARY) {
      const ULONG length = props[i].value.bin.size;
      if (length) std::memcpy(data, props[i].value.bin.data, length);
      // An empty binary value gets null data and uses no space, since Aligned(0) is 0.
      copy[i].value.bin.data = length ? data : nullptr;
      data += Aligned(length);
    }
  }
  *out = copy;
  return S_OK;
}

const PropValue* FindProp(ULONG count, const PropValue* props, ULONG tag) {
  // A null `props` yields nullptr whatever `count` is.
  for (ULONG i = 0; props && i < count; ++i)
    if (props[i].tag == tag) return &props[i];
  return nullptr;
}

}  // namespace corvane::mapi
