#pragma once

#include "provider/config/sheet/SettingsPage.h"

class QComboBox;

namespace corvane::db {
class User;
class UserList;
}  // namespace corvane::db

namespace corvane::config {

// Details: which workgroup user this machine acts for. Choosing another
// user asks for that user's password.
class DetailsPageMU final : public SettingsPage {
  Q_OBJECT

 public:
  // `users` must outlive the page.
  explicit DetailsPageMU(const db::UserList& users, QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  const db::User* SelectedUser = nullptr;  // in the borrowed list

  // The index the page last recorded (-1: none); tests look at it.
  int RecordedIndex() const { return selectedIndex_; }
  bool IsModified() const { return modified_; }

 private:
  void UserChosen(int index);

  const db::UserList& users_;
  QComboBox* user_;
  int selectedIndex_ = -1;
  bool modified_ = false;
};

}  // namespace corvane::config
