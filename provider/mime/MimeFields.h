#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Structured MIME header values: Content-Type, Content-Disposition and
// Content-Transfer-Encoding (RFC 2045, 2183, 2231).
namespace corvane::internet {

// "type/subtype; name=value; ..." or "disposition; name=value; ...". Names
// and the leading value are lower-cased. Parameter values are unquoted and
// unescaped; RFC 2231 continuations ("name*0=", "name*1*=") are joined and
// their percent-encoded, charset-tagged values decoded to UTF-8; RFC 2047
// words in a plain value are decoded too.
class ParameterizedValue {
 public:
  ParameterizedValue() = default;
  explicit ParameterizedValue(std::string_view unfolded);

  const std::string& Value() const { return value_; }  // "text/plain", "attachment", ...
  std::string Type() const;     // the part before "/", or the whole value
  std::string Subtype() const;  // the part behind "/", or empty
  // The parameter `name` (lower case), or empty.
  std::string Param(std::string_view name) const;

 private:
  std::string value_;
  std::vector<std::pair<std::string, std::string>> params_;
};

enum class TransferEncoding { Identity, QuotedPrintable, Base64, Uuencode, Unknown };

// The encoding named by a Content-Transfer-Encoding value: its first word,
// without regard to case. An empty value is Identity.
TransferEncoding ParseTransferEncoding(std::string_view unfolded);

}  // namespace corvane::internet
