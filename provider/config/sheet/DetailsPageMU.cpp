/*
 * Chooses which workgroup user the page selects, from a combo box filled from the borrowed user
 * list, and guards each change with the chosen user's password. Load rebuilds the list and looks
 * up SelectedUser by pointer. UserChosen either records the new index and marks the page modified,
 * or rolls the combo back. Save copies the current entry into SelectedUser.
 */
#include "provider/config/sheet/DetailsPageMU.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include "db/Workgroup.h"
#include "platform/strings/StringIds.h"
#include "provider/config/sheet/PasswordDialog.h"

namespace corvane::config {

DetailsPageMU::DetailsPageMU(const db::UserList& users, QWidget* parent)
    : SettingsPage(parent), users_(users), user_(WithId(new QComboBox, 1030)) {
  auto* text = new QLabel(QStringLiteral(
      "Select your name from the dropdown list. If your name is not in the list then ask the "
      "administrator to add it for you."));
  text->setWordWrap(true);
  auto* group = new QGroupBox(QStringLiteral("User"));
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(user_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(group);
  layout->addStretch();
  connect(user_, &QComboBox::activated, this, &DetailsPageMU::UserChosen);
}

void DetailsPageMU::Load() {
  user_->clear();
  for (const auto& user : users_) user_->addItem(QString::fromStdString(user->Name));
  selectedIndex_ = -1;
  // Compares pointers, not names. A null SelectedUser, or one not in the list, leaves the index at
  // -1, and that clears the combo's selection.
  for (int i = static_cast<int>(users_.Size()) - 1; i >= 0; --i) {
    if (users_.At(static_cast<std::size_t>(i)) == SelectedUser) {
      selectedIndex_ = i;
      break;
    }
  }
  user_->setCurrentIndex(selectedIndex_);
}

void DetailsPageMU::UserChosen(int index) {
  // Picking the user already recorded again asks for no password.
  if (index == selectedIndex_) return;
  // An attemptLimit of 0 lets the dialog ask again until a right answer or Cancel.
  if (VerifyPassword(*users_.At(static_cast<std::size_t>(index)), 0, this)) {
    selectedIndex_ = index;
    modified_ = true;
  } else {
    // A refused password must not leave the user chosen.
    user_->setCurrentIndex(selectedIndex_);
  }
}

bool DetailsPageMU::Save() {
  const int index = user_->currentIndex();
  // The index is -1 when Load found no match and nobody has been picked since.
  if (index < 0) {
    Refuse(user_, strings::IDS_SELECT_USER, false);
    return false;
  }
  SelectedUser = users_.At(static_cast<std::size_t>(index));
  return true;
}

}  // namespace corvane::config
