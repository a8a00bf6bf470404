/*
 * Turns the LF-joined text of an EHLO reply into an SMTPCapabilities record. It skips the first
 * line, which names the host, and matches each later line's keyword without regard to case.
 * Keywords it does not know are ignored.
 */
#include "provider/session/SMTPCapabilities.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "provider/mime/HeaderFields.h"

namespace corvane::internet {

SMTPCapabilities SMTPCapabilities::Parse(std::string_view text) {
  SMTPCapabilities capabilities;
  bool first = true;
  while (!text.empty()) {
    // A last line without an LF runs to the end of the text, and the removal below then empties
    // the text and ends the loop.
    const std::size_t lf = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(std::min(lf + 1, text.size()));
    if (std::exchange(first, false)) continue;  // the server's name
    // The keyword ends at a blank or an "=", so "AUTH=PLAIN LOGIN" and "AUTH PLAIN LOGIN" both
    // yield "PLAIN LOGIN".
    const std::size_t end = std::min(line.find_first_of(" ="), line.size());
    const std::string_view keyword = line.substr(0, end);
    std::string_view parameters = line.substr(std::min(end + 1, line.size()));
    while (!parameters.empty() && parameters.front() == ' ') parameters.remove_prefix(1);
    if (EqualsIgnoreCase(keyword, "STARTTLS")) {
      capabilities.startTls = true;
    } else if (EqualsIgnoreCase(keyword, "PIPELINING")) {
      capabilities.pipelining = true;
    } else if (EqualsIgnoreCase(keyword, "8BITMIME")) {
      capabilities.eightBitMime = true;
    } else if (EqualsIgnoreCase(keyword, "SIZE")) {
      std::size_t limit = 0;
      const auto [ptr, ec] = std::from_chars(parameters.data(), parameters.data() + parameters.size(), limit);
      // A SIZE of 0, or one with no leading number, leaves the limit unset.
      if (ec == std::errc() && limit > 0) capabilities.sizeLimit = limit;
    } else if (EqualsIgnoreCase(keyword, "AUTH")) {
      if (!capabilities.authMechanisms.empty()) capabilities.authMechanisms += ' ';
      capabilities.authMechanisms += parameters;
    }
  }
  return capabilities;
}

}  // namespace corvane::internet
