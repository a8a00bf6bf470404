/*
 * Keeps one object's properties as StoredProp values in a vector, at most one per property
 * identifier, and converts them to and from the MAPI PropValue form. Get builds PropValue views
 * that point into the stored properties and hands them to ScDupPropset, which copies them into one
 * block the caller owns.
 */
#include "platform/mapi/PropertyBag.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/mapi/MapiMemory.h"

namespace corvane::mapi {

// StoredProp has no place for any other type. Set refuses such a value, and ViewOf and StoredOf
// leave its number zero and its bytes empty.
bool StoredProp::Storable(ULONG type) {
  switch (type) {
    case PT_LONG: case PT_BOOLEAN: case PT_I8: case PT_SYSTIME: case PT_STRING8: case PT_BINARY:
      return true;
    default:
      return false;
  }
}

PropValue ViewOf(const StoredProp& prop) {
  PropValue v{};
  v.tag = prop.tag;
  switch (PropType(prop.tag)) {
    case PT_LONG:
      v.value.l = static_cast<LONG>(prop.number);
      break;
    case PT_BOOLEAN:
      v.value.b = prop.number ? 1 : 0;
      break;
    case PT_I8:
      v.value.li = prop.number;
      break;
    case PT_SYSTIME: {
      // Splits the 64 bits into the file time's halves: 0x0000000100000002 gives low 2 and high 1.
      // StoredOf joins them back in the same order.
      const auto ticks = static_cast<std::uint64_t>(prop.number);
      v.value.ft = FileTime{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
      break;
    }
    case PT_STRING8:
      // Both views point into prop.bytes, so they are valid only while prop lives unchanged. c_str
      // supplies the terminating nul that the stored string lacks.
      v.value.str = const_cast<char*>(prop.bytes.c_str());
      break;
    case PT_BINARY:
      v.value.bin.size = static_cast<ULONG>(prop.bytes.size());
      v.value.bin.data = reinterpret_cast<std::uint8_t*>(const_cast<char*>(prop.bytes.data()));
      break;
  }
  return v;
}

StoredProp StoredOf(const PropValue& value) {
  StoredProp prop;
  prop.tag = value.tag;
  switch (PropType(value.tag)) {
    case PT_LONG:
      prop.number = value.value.l;
      break;
    case PT_BOOLEAN:
      prop.number = value.value.b ? 1 : 0;
      break;
    case PT_I8:
      prop.number = value.value.li;
      break;
    case PT_SYSTIME:
      prop.number = static_cast<std::int64_t>((std::uint64_t{value.value.ft.high} << 32) |
                                              value.value.ft.low);
      break;
    case PT_STRING8:
      if (value.value.str) prop.bytes = value.value.str;
      break;
    case PT_BINARY:
      if (value.value.bin.size)
        prop.bytes.assign(reinterpret_cast<const char*>(value.value.bin.data), value.value.bin.size);
      break;
  }
  return prop;
}

HRESULT PropertyBag::Set(ULONG count, const PropValue* props) {
  // Every type is checked before any value is stored. One type outside Storable anywhere in the
  // array therefore leaves the bag exactly as it was.
  if (count && !props) return E_INVALIDARG;
  for (ULONG i = 0; i < count; ++i) {
    const ULONG type = PropType(props[i].tag);
    if (type != PT_ERROR && type != PT_NULL && !StoredProp::Storable(type)) return E_INVALIDARG;
  }
  for (ULONG i = 0; i < count; ++i) {
    const ULONG type = PropType(props[i].tag);
    if (type != PT_ERROR && type != PT_NULL) Set(StoredOf(props[i]));
  }
  return S_OK;
}

void PropertyBag::Set(StoredProp prop) {
  // Values match by identifier alone, so a value of another type replaces the old one and keeps
  // its original position.
  auto it = std::find_if(props_.begin(), props_.end(), [&](const StoredProp& p) {
    return PropId(p.tag) == PropId(prop.tag);
  });
  if (it == props_.end())
    props_.push_back(std::move(prop));
  else
    *it = std::move(prop);
}

void PropertyBag::SetLong(ULONG tag, std::int32_t value) { Set(StoredProp{tag, value, {}}); }

void PropertyBag::SetText(ULONG tag, std::string_view text) {
  Set(StoredProp{tag, 0, std::string(text)});
}

void PropertyBag::SetBinary(ULONG tag, std::string bytes) { Set(StoredProp{tag, 0, std::move(bytes)}); }

const StoredProp* PropertyBag::Find(ULONG tag) const {
  // Identifiers are unique, so the first match decides: a type mismatch returns nullptr instead of
  // searching further.
  for (const StoredProp& p : props_)
    if (PropId(p.tag) == PropId(tag))
      return PropType(tag) == PT_UNSPECIFIED || p.tag == tag ? &p : nullptr;
  return nullptr;
}

bool PropertyBag::Delete(ULONG tag) {
  const auto before = props_.size();
  std::erase_if(props_, [&](const StoredProp& p) { return PropId(p.tag) == PropId(tag); });
  return props_.size() != before;
}

HRESULT PropertyBag::Get(const PropTagArray* tags, std::size_t binaryLimit, ULONG* count,
                         PropValue** props) const {
  if (!count || !props) return E_INVALIDARG;
  *count = 0;
  *props = nullptr;
  if (tags && tags->count && !tags->tags) return E_INVALIDARG;
  std::vector<PropValue> values;
  bool errors = false;
  auto add = [&](ULONG tag, const StoredProp* prop) {
    // Example: with binaryLimit 100, a 300-byte binary comes back as PT_ERROR with
    // MAPI_E_NOT_ENOUGH_MEMORY, while the other tags come back as usual.
    if (prop && PropType(prop->tag) == PT_BINARY && prop->bytes.size() > binaryLimit) {
      PropValue v{};
      v.tag = ChangeType(prop->tag, PT_ERROR);
      v.value.err = MAPI_E_NOT_ENOUGH_MEMORY;
      values.push_back(v);
      errors = true;
    } else if (prop) {
      values.push_back(ViewOf(*prop));
    } else {
      PropValue v{};
      v.tag = ChangeType(tag, PT_ERROR);
      v.value.err = MAPI_E_NOT_FOUND;
      values.push_back(v);
      errors = true;
    }
  };
  if (tags) {
    for (ULONG i = 0; i < tags->count; ++i) add(tags->tags[i], Find(tags->tags[i]));
  } else {
    for (const StoredProp& p : props_) add(p.tag, &p);
  }
  // ScDupPropset takes an int count, hence this bound. The output count is set only after the copy
  // succeeds.
  if (values.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return E_OUTOFMEMORY;
  const HRESULT hr =
      ScDupPropset(static_cast<int>(values.size()), values.data(), AllocateBuffer, props);
  if (Failed(hr)) return hr;
  *count = static_cast<ULONG>(values.size());
  return errors ? MAPI_W_ERRORS_RETURNED : S_OK;
}

}  // namespace corvane::mapi
