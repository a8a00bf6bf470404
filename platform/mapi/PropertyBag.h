#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mapi/MapiTypes.h"

namespace corvane::mapi {

// A property as the host keeps it. Integers, booleans (0 or 1), 64-bit
// integers and times (the file time's 64 bits) in `number`; strings (without
// their terminating nul) and binary values in `bytes`.
struct StoredProp {
  ULONG tag = 0;
  std::int64_t number = 0;
  std::string bytes;

  static bool Storable(ULONG type);
};

// The properties of one object (message, attachment, recipient, profile
// section), in the order they were first set.
class PropertyBag {
 public:
  // Stores `props` in place of properties with the same identifiers.
  // PT_ERROR and PT_NULL values are skipped; a value of a type that cannot
  // be stored refuses the whole call (E_INVALIDARG) and changes nothing.
  HRESULT Set(ULONG count, const PropValue* props);
  void Set(StoredProp prop);
  void SetLong(ULONG tag, std::int32_t value);
  void SetText(ULONG tag, std::string_view text);
  void SetBinary(ULONG tag, std::string bytes);

  // The property with `tag`'s identifier and type; PT_UNSPECIFIED matches
  // any type.
  const StoredProp* Find(ULONG tag) const;
  // Removes the property with `tag`'s identifier; false when there was none.
  bool Delete(ULONG tag);
  void Clear() { props_.clear(); }

  const std::vector<StoredProp>& Props() const { return props_; }
  bool Empty() const { return props_.empty(); }

  // The values with `tags` (nullptr: all), copied into one block from
  // AllocateBuffer that the caller frees. A value that is absent comes as
  // PT_ERROR with MAPI_E_NOT_FOUND; a binary value longer than
  // `binaryLimit` as PT_ERROR with MAPI_E_NOT_ENOUGH_MEMORY (the caller
  // opens it as a stream instead). Either makes the result
  // MAPI_W_ERRORS_RETURNED.
  HRESULT Get(const PropTagArray* tags, std::size_t binaryLimit, ULONG* count,
              PropValue** props) const;

 private:
  std::vector<StoredProp> props_;
};

// `prop` as a value whose string or bytes point into `prop` itself.
PropValue ViewOf(const StoredProp& prop);
StoredProp StoredOf(const PropValue& value);

}  // namespace corvane::mapi
