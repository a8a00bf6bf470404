#pragma once

#include <optional>
#include <string>
#include <string_view>

// The checks the administrator makes before it stores a user or the
// workgroup. The dialogs and the corvane command run the same checks, so
// both refuse the same input with the same message.
namespace corvane::db {
class User;
class UserList;
}  // namespace corvane::db

namespace corvane::admin {

// The inputs that are checked; a refusal names the one that gets the focus.
enum class Field { UserName, Mailbox, Password, Verify, WorkgroupName, LoginName, LoginPassword, Address };

struct Refusal {
  Field field;
  int message;           // string table number
  std::string argument;  // replaces "%1" in the message
  bool operator==(const Refusal&) const = default;
};

// The change-password dialog as the user dialog opens it asks for this many.
inline constexpr int kUserPasswordLength = 6;

// Each returns the first check that fails, in the order the dialog makes
// them, or nothing. Texts are not trimmed, but one made only of blanks counts
// as empty. Beyond the checks the dialogs show, a text longer than the 255
// characters a column holds is refused (the dialogs' inputs stop at that
// length; the command line does not).
//
// A mailbox becomes the local part of an address, so it must be one that
// needs no quoting (a dot-atom), and no other user of `users` than `self`
// (null for a new user) may have it: delivery compares addresses without
// regard to case, and two such users would get each other's mail.
std::optional<Refusal> CheckUser(std::string_view name, std::string_view mailbox,
                                 const db::UserList& users, const db::User* self);
std::optional<Refusal> CheckPassword(std::string_view password, std::string_view verify,
                                     int minLength);
std::optional<Refusal> CheckWorkgroupName(std::string_view name);
std::optional<Refusal> CheckWorkgroupAddress(std::string_view loginName,
                                             std::string_view loginPassword,
                                             std::string_view address);

// Whether two mailboxes name one address: delivery compares them without
// regard to letter case.
bool SameMailbox(std::string_view a, std::string_view b);

// Shows the refusal's message through the message-box layer.
void ShowRefusal(const Refusal& refusal);

// Characters in UTF-8 `text` (code points, as the columns count them).
std::size_t CharacterCount(std::string_view text);

// The label of `field` without its "&" mnemonic marker ("Login Name").
std::string FieldLabel(Field field);
// Text number `id` without "&" mnemonic markers.
std::string PlainLabel(int id);

}  // namespace corvane::admin
