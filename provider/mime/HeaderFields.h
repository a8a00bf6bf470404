#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::internet {

// The header block at the start of a message or MIME part, as views into
// the text (which must outlive the object).
//
// The header runs to the first empty line. A line beginning with a blank or
// a tab continues the field before it; so does a "name=value" line, which
// keeps the parameter lines of older texts of ours ("boundary=..." under a
// Content-Type line) with their field. Any other line that is not a
// "name: value" field ends the header and starts the body (a sender forgot
// the empty line). When the first line is not a field at all, there is no
// header; when no empty line follows the fields, the body is empty. Line
// ends may be CR LF or a bare LF.
class HeaderFields {
 public:
  struct Field {
    std::string_view name;   // as written, without the colon
    std::string_view value;  // raw: behind the colon, folding line breaks included
  };

  // `skipPreamble`: lines in front of a message's header that are not part
  // of it (a POP3 "+OK" status line, an mbox "From " line) are skipped.
  explicit HeaderFields(std::string_view text, bool skipPreamble = false);

  // The first field named `name` (without regard to case), or null.
  const Field* Find(std::string_view name) const;

  // The unfolded value of the first field named `name`, blanks at both ends
  // removed; empty when there is none.
  std::string Value(std::string_view name) const;

  // The unfolded values of every field named `name`, joined by ", "; for
  // address fields that a sender wrote more than once.
  std::string AllValues(std::string_view name) const;

  // Every field, in the order written.
  const std::vector<Field>& Fields() const { return fields_; }

  // Offset of the header block's first field line and of the body.
  std::size_t HeaderStart() const { return headerStart_; }
  std::size_t BodyStart() const { return bodyStart_; }

 private:
  std::vector<Field> fields_;
  std::size_t headerStart_ = 0;
  std::size_t bodyStart_ = 0;
};

// Unfolds a raw field value: line breaks removed, white space kept, blanks
// at both ends dropped. A continuation line that does not begin with white
// space is joined with a blank.
std::string Unfold(std::string_view raw);

// True when `text` holds a LF that does not follow a CR.
bool HasBareLineFeed(std::string_view text);

// `text` with every bare LF made CR LF.
std::string WithCrLf(std::string_view text);

// True when the two texts are equal without regard to ASCII letter case.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Position of `needle` in `text` from `from` on, without regard to ASCII
// letter case; npos when absent.
std::size_t FindIgnoreCase(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace corvane::internet
