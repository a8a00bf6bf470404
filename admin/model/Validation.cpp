/*
 * Checks the texts of a user, a password and the workgroup, returning the first broken rule as a
 * Refusal that names the field, the message number and its argument. Most checks go through
 * FirstBroken, which walks a list of rules in order. CheckUser adds the mailbox form and
 * uniqueness checks after it. ShowRefusal turns a refusal into a message, and FieldLabel supplies
 * the label that a too-long refusal names.
 */
#include "admin/model/Validation.h"

#include <algorithm>
#include <ranges>

#include "db/FixedRecordset.h"
#include "db/Workgroup.h"
#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"

namespace corvane::admin {
namespace {

using namespace corvane::strings;

struct Rule {
  Field field;
  std::string_view text;
  int emptyMessage;  // 0: an empty text is allowed
};

// Space and the ASCII controls from tab through carriage return (9 to 13), the set C isspace
// counts in the C locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The first rule broken by its text: empty or only blanks where a text is
// required, or longer than a column holds.
std::optional<Refusal> FirstBroken(std::initializer_list<Rule> rules) {
  for (const Rule& rule : rules) {
    // all_of is true on an empty text, so "" and " \t" both get the empty message.
    if (rule.emptyMessage != 0 && std::ranges::all_of(rule.text, IsBlank))
      return Refusal{rule.field, rule.emptyMessage, {}};
    // Counts characters, not bytes, so each accented letter uses one unit of the column's limit.
    if (CharacterCount(rule.text) > db::kMaxTextChars)
      return Refusal{rule.field, IDS_ADMIN_TEXT_TOO_LONG, FieldLabel(rule.field)};
  }
  return std::nullopt;
}

int LabelId(Field field) {
  switch (field) {
    case Field::UserName:
    case Field::WorkgroupName:
      return IDS_ADMIN_LABEL_NAME;
    case Field::Mailbox:
      return IDS_ADMIN_LABEL_MAILBOX;
    case Field::Password:
      return IDS_ADMIN_LABEL_PASSWORD;
    case Field::Verify:
      return IDS_ADMIN_LABEL_VERIFY;
    case Field::LoginName:
      return IDS_ADMIN_LABEL_LOGIN_NAME;
    case Field::LoginPassword:
      return IDS_ADMIN_LABEL_LOGIN_PASSWORD;
    case Field::Address:
      return IDS_ADMIN_LABEL_ADDRESS;
  }
  // Reached only for a value outside the enum.
  return IDS_ADMIN_LABEL_NAME;
}

// RFC 5322 atext: what a local part may hold without quotes, besides dots.
bool IsAtext(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// A dot-atom: atoms of atext joined by single dots.
bool IsDotAtom(std::string_view text) {
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  return std::ranges::all_of(text, [](char c) { return c == '.' || IsAtext(c); });
}

}  // namespace

bool SameMailbox(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
  // Only ASCII letters are folded, and texts of different lengths never match; "Ann" matches
  // "aNN".
  return std::ranges::equal(a, b, {}, lower, lower);
}

std::size_t CharacterCount(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string PlainLabel(int id) {
  std::string label(Text(id));
  // Removes every '&', so "&Name" becomes "Name".
  std::erase(label, '&');
  return label;
}

std::string FieldLabel(Field field) { return PlainLabel(LabelId(field)); }

std::optional<Refusal> CheckUser(std::string_view name, std::string_view mailbox,
                                 const db::UserList& users, const db::User* self) {
  if (auto refusal = FirstBroken({{Field::UserName, name, IDS_ADMIN_NEED_USER_NAME},
                                  {Field::Mailbox, mailbox, IDS_ADMIN_NEED_MAILBOX}}))
    return refusal;
  // Runs after the empty check, so it refuses forms such as ".ann", "ann..lee" or "ann lee" rather
  // than empty ones.
  if (!IsDotAtom(mailbox)) return Refusal{Field::Mailbox, IDS_ADMIN_MAILBOX_NOT_ADDRESS, {}};
  for (const auto& user : users)
    if (user.get() != self && SameMailbox(user->Mailbox, mailbox))
      return Refusal{Field::Mailbox, IDS_ADMIN_MAILBOX_TAKEN, std::string(mailbox)};
  return std::nullopt;
}

std::optional<Refusal> CheckPassword(std::string_view password, std::string_view verify,
                                     int minLength) {
  // A negative minimum is treated as 0, and the length is counted in characters.
  if (CharacterCount(password) < static_cast<std::size_t>(std::max(minLength, 0)))
    return Refusal{Field::Password, IDS_ADMIN_PASSWORD_TOO_SHORT, {}};
  // A message of 0 skips the empty check, so only the column length is tested here; a long-enough
  // password made only of blanks passes.
  if (auto refusal = FirstBroken({{Field::Password, password, 0}})) return refusal;
  if (password != verify) return Refusal{Field::Verify, IDS_ADMIN_PASSWORD_MISMATCH, {}};
  return std::nullopt;
}

std::optional<Refusal> CheckWorkgroupName(std::string_view name) {
  return FirstBroken({{Field::WorkgroupName, name, IDS_ADMIN_NEED_WORKGROUP_NAME}});
}

std::optional<Refusal> CheckWorkgroupAddress(std::string_view loginName,
                                             std::string_view loginPassword,
                                             std::string_view address) {
  return FirstBroken({{Field::LoginName, loginName, IDS_ADMIN_NEED_LOGIN_NAME},
                      {Field::LoginPassword, loginPassword, IDS_ADMIN_NEED_LOGIN_PASSWORD},
                      {Field::Address, address, IDS_ADMIN_NEED_ADDRESS}});
}

void ShowRefusal(const Refusal& refusal) { ui::ShowMessage(refusal.message, refusal.argument); }

}  // namespace corvane::admin
