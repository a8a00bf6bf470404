#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The values the remote-access stand-in reports: the connection states and
// error codes of the remote-access service, so that callers written against
// it read the same numbers.
namespace corvane::ras {

using Handle = std::uint32_t;  // 0: none
using Error = std::uint32_t;   // 0: success

enum ConnState : std::uint32_t {
  StateOpenPort = 0,
  StatePortOpened = 1,
  StateConnectDevice = 2,
  StateAuthenticate = 5,
  StateAuthenticated = 14,
  StateStartAuthentication = 19,
  StateConnected = 0x2000,
  StateDisconnected = 0x2001,
};

inline constexpr Error ErrorInvalidHandle = 6;
inline constexpr Error ErrorPortAlreadyOpen = 602;
inline constexpr Error ErrorCannotOpenPhonebook = 621;
inline constexpr Error ErrorCannotFindEntry = 623;
inline constexpr Error ErrorCannotWritePhonebook = 624;
inline constexpr Error ErrorTimedOut = 638;
inline constexpr Error ErrorFromDevice = 651;

// Longest entry name, user name and password the dial parameters hold.
constexpr std::size_t kMaxField = 256;

// What a dial needs: the entry and the credentials to use.
struct DialParams {
  std::string entryName;
  std::string phoneNumber;  // override; always empty here
  std::string callbackNumber;
  std::string userName;
  std::string password;
  std::string domain;
};

struct ConnectStatus {
  std::uint32_t state = StateDisconnected;
  Error error = 0;
};

struct Connection {
  Handle handle = 0;
  std::string entryName;
};

}  // namespace corvane::ras
