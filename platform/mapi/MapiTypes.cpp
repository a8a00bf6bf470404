/*
 * Converts between Unix seconds and the two-half FileTime, and releases an object reference that
 * may be null.
 */
#include "platform/mapi/MapiTypes.h"

#include "platform/mapi/MapiInterfaces.h"

namespace corvane::mapi {
namespace {
// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochOffset = 116444736000000000;
constexpr std::int64_t kTicksPerSecond = 10000000;
}  // namespace

FileTime FileTimeFromUnix(std::time_t seconds) {
  // Seconds 0 gives ticks equal to kEpochOffset. The 64-bit count is then split into its low and
  // high 32 bits.
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + kEpochOffset);
  return FileTime{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

std::time_t UnixFromFileTime(FileTime time) {
  const auto ticks = static_cast<std::int64_t>((std::uint64_t{time.high} << 32) | time.low);
  return static_cast<std::time_t>((ticks - kEpochOffset) / kTicksPerSecond);
}

ULONG UlRelease(IUnknown* object) { return object ? object->Release() : 0; }

}  // namespace corvane::mapi
