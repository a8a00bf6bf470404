/*
 * Implements the user list pane. Each UserItem wraps a db::User that the administration's list
 * owns, and sorts by a collator key computed once from the name. Every command runs a dialog or
 * question, writes through admin_.Store() first, and only then changes the in-memory users and the
 * items. Item changes are made with signals blocked, and a single userChanged follows, so the view
 * is told once after the list is consistent. Keys, double clicks and the popup menu all lead into
 * the same commands.
 */
#include "admin/ui/UserList.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <memory>
#include <vector>

#include "admin/model/Administration.h"
#include "admin/ui/UiText.h"
#include "admin/ui/UserDialog.h"
#include "platform/ui/MessageBox.h"

namespace corvane::admin {
namespace {

// An item that carries its user and sorts by name as the collator orders
// them.
class UserItem final : public QListWidgetItem {
 public:
  // The sort key is taken from the name once, here; a renamed user needs a new item, which is why
  // Save re-adds it.
  UserItem(db::User& user, const QCollator& collator)
      : QListWidgetItem(ToQString(user.Name)), user_(user), key_(collator.sortKey(text())) {}

  db::User& GetUser() const { return user_; }

  // Every item is made by AddItem, so the cast holds; when two collator keys are equal the raw
  // texts decide, so two distinct names still have a fixed order.
  bool operator<(const QListWidgetItem& other) const override {
    const int order = key_.compare(static_cast<const UserItem&>(other).key_);
    return order != 0 ? order < 0 : text() < other.text();
  }

 private:
  db::User& user_;  // owned by the administration's user list
  QCollatorSortKey key_;
};

// Rows high enough for the marks above capitals ("É", "Å"), which reach
// above the font's ascent in common fonts.
class RowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // Rows are at least as high as the tight box of accented capitals plus 2 px above and below: a
  // box 14 px high gives rows of at least 18 px, while a taller default hint is kept.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    const QRect marked = metrics.tightBoundingRect(QStringLiteral("ÉÅÇ"));
    size.setHeight(std::max(size.height(), marked.height() + 2 * kRowPadding));
    return size;
  }

 private:
  static constexpr int kRowPadding = 2;
};

// Names in the order of the user's language. The C locale would compare
// code points and put "Édouard" after "Zed"; English order stands in.
QCollator NameCollator() {
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
  QCollator collator(locale);
  // Digit runs compare by value, so "User2" sorts before "User10".
  collator.setNumericMode(true);
  return collator;
}

// Copies every field the dialog edits; any other field of the user keeps its value.
void TakeValues(const UserDialog& dialog, db::User& user) {
  user.Name = dialog.Name();
  user.Password = dialog.Password();
  user.Mailbox = dialog.Mailbox();
  user.Active = dialog.Active();
}

}  // namespace

CUserList::CUserList(Administration& admin, QWidget* parent)
    : QListWidget(parent), admin_(admin), collator_(NameCollator()) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With sorting on, each added item is placed by UserItem::operator<.
  setSortingEnabled(true);
  setItemDelegate(new RowDelegate(this));
  setWhatsThis(UiText(strings::IDS_ADMIN_LIST_WHATS_THIS));
  // Only the users present now get items here; later ones are added by NewUser.
  for (const auto& user : admin_.Users()) AddItem(*user);
  connect(this, &QListWidget::itemSelectionChanged, this, &CUserList::userChanged);
}

db::User* CUserList::UserOf(const QListWidgetItem* item) {
  // Valid only for items of this list, which are all UserItems.
  return &static_cast<const UserItem*>(item)->GetUser();
}

db::User* CUserList::SelectedUser() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  return selected.size() == 1 ? UserOf(selected.front()) : nullptr;
}

int CUserList::SelectedCount() const { return static_cast<int>(selectedItems().size()); }

QListWidgetItem* CUserList::AddItem(db::User& user) {
  auto* item = new UserItem(user, collator_);
  addItem(item);
  return item;
}

void CUserList::SelectOnly(QListWidgetItem* item) {
  {
    // Blocked so the selection change does not report by itself; the emit below also reaches the
    // view when the item was already selected but its user changed.
    const QSignalBlocker block(this);
    setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  }
  emit userChanged();
}

void CUserList::NewUser() {
  // The dialog shows db::User's default Active for a new user.
  auto user = std::make_unique<db::User>();
  UserDialog dialog(admin_.Users(), nullptr, this);
  dialog.SetActive(user->Active);
  if (dialog.exec() == QDialog::Accepted) {
    TakeValues(dialog, *user);
    // The user joins the in-memory list only after the store added its row; Append hands back the
    // user the list now keeps, and the new item carries it. If Add fails, the unique_ptr destroys
    // the user.
    if (admin_.Store().Add(*user)) SelectOnly(AddItem(admin_.Users().Append(std::move(user))));
  }
  // The focus returns to the list after the dialog, whether or not it ended with OK.
  setFocus();
}

void CUserList::EditUser() {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.size() != 1) return;
  const db::User& user = *UserOf(selected.front());
  UserDialog dialog(admin_.Users(), &user, this);
  dialog.SetName(user.Name);
  dialog.SetPassword(user.Password);
  dialog.SetMailbox(user.Mailbox);
  dialog.SetActive(user.Active);
  if (dialog.exec() == QDialog::Accepted) {
    // Edits go to a copy, so the in-memory user is unchanged unless Save writes the row.
    db::User edited = user;
    TakeValues(dialog, edited);
    Save(selected.front(), edited);
  }
  setFocus();
}

void CUserList::ToggleActive() {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.size() != 1) return;
  db::User toggled = *UserOf(selected.front());
  toggled.Active = !toggled.Active;
  Save(selected.front(), toggled);
}

void CUserList::Save(QListWidgetItem* item, const db::User& changed) {
  // RowGone means the row no longer exists, so item and user are dropped; any result other than
  // Written leaves both untouched.
  const UserWrite result = admin_.Store().Save(changed);
  if (result == UserWrite::RowGone) return Forget({item});
  if (result != UserWrite::Written) return;
  db::User& user = *UserOf(item);
  user = changed;
  {
    // Taken out and added again, so that a new name finds its place.
    const QSignalBlocker block(this);
    // takeItem gives up ownership, hence the delete; blocked so the removal's selection change
    // does not show a half-updated list.
    delete takeItem(row(item));
  }
  // Re-adding computes a new sort key, so an edited name moves to its place, and the item ends up
  // selected alone.
  SelectOnly(AddItem(user));
}

void CUserList::Forget(const QList<QListWidgetItem*>& items) {
  // Users taken out of the administration's list are held here until this function returns.
  std::vector<std::unique_ptr<db::User>> removed;
  {
    const QSignalBlocker block(this);
    for (QListWidgetItem* item : items) {
      // Remove takes the item's user pointer and hands back ownership of that user.
      removed.push_back(admin_.Users().Remove(UserOf(item)));
      delete takeItem(row(item));
    }
  }
  // The view lets go of the users before they are destroyed.
  emit userChanged();
}

void CUserList::DeleteUsers() {
  if (SelectedCount() == 0) return;
  // The default answer is No, so just pressing Enter keeps the users.
  ui::MessageRequest question{std::string(strings::Text(strings::IDS_ADMIN_CONFIRM_DELETE)),
                              ui::Buttons::YesNo, ui::Icon::Question, false, ui::Answer::No};
  if (ui::Presenter().Show(question) != ui::Answer::Yes) return;

  // A row the database refused to delete keeps its user and item; one that
  // is gone already goes from the list too.
  QList<QListWidgetItem*> deleted;
  // Each selected row is tried in turn; only Failed keeps it, so both a written delete and a row
  // already gone mark the item for Forget.
  for (int index = count() - 1; index >= 0; --index) {
    QListWidgetItem* candidate = item(index);
    if (candidate->isSelected() && admin_.Store().Remove(*UserOf(candidate)) != UserWrite::Failed)
      deleted.push_back(candidate);
  }
  // Forget emits userChanged even when nothing was deleted.
  Forget(deleted);
  setFocus();
}

void CUserList::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      EditUser();
      return;
    case Qt::Key_Insert:
      NewUser();
      return;
    case Qt::Key_Delete:
      DeleteUsers();
      return;
    default:
      QListWidget::keyPressEvent(event);
  }
}

void CUserList::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QListWidget::mouseDoubleClickEvent(event);
  // A double click on an item edits it; on empty space it starts a new user.
  if (itemAt(event->position().toPoint()))
    EditUser();
  else
    NewUser();
}

// The right button acts first as the left one at the same point, so that
// the item under the pointer is selected before the popup menu opens.
void CUserList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return QListWidget::mousePressEvent(event);
  QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(),
                    event->globalPosition(), Qt::LeftButton, Qt::LeftButton, event->modifiers());
  QListWidget::mousePressEvent(&press);
  // The release is given at once: on some platforms the popup menu takes
  // the real one.
  QMouseEvent release(QEvent::MouseButtonRelease, event->position(), event->scenePosition(),
                      event->globalPosition(), Qt::LeftButton, Qt::NoButton, event->modifiers());
  QListWidget::mouseReleaseEvent(&release);
  // Accepted so the right press goes no further than this list.
  event->accept();
}

void CUserList::mouseReleaseEvent(QMouseEvent* event) {
  // The left release was already given at press time, so the real right release is swallowed.
  if (event->button() == Qt::RightButton) return event->accept();
  QListWidget::mouseReleaseEvent(event);
}

void CUserList::contextMenuEvent(QContextMenuEvent* event) {
  QPoint at = event->pos();
  QPoint globalAt = event->globalPos();
  // For the menu key the popup opens at the current item's centre, not at the position the event
  // carries.
  if (event->reason() == QContextMenuEvent::Keyboard && currentItem()) {
    at = visualItemRect(currentItem()).center();
    globalAt = viewport()->mapToGlobal(at);
  }
  const int selected = SelectedCount();
  QMenu menu(this);
  QAction* newUser = menu.addAction(UiText(strings::IDS_ADMIN_CMD_NEW_USER));
  QAction* editUser = nullptr;
  QAction* deleteUsers = nullptr;
  QAction* active = nullptr;
  // Edit and Delete appear only when the point is over an item; each is enabled by the selection
  // count.
  if (itemAt(at)) {
    editUser = menu.addAction(UiText(strings::IDS_ADMIN_CMD_EDIT_USER));
    editUser->setEnabled(selected == 1);
    deleteUsers = menu.addAction(UiText(strings::IDS_ADMIN_CMD_DELETE_USERS));
    deleteUsers->setEnabled(selected > 0);
  }
  // With exactly one selected, SelectedUser is not null, and the check mark shows that user's
  // Active.
  if (selected == 1) {
    menu.addSeparator();
    active = menu.addAction(UiText(strings::IDS_ADMIN_POPUP_ACTIVE));
    active->setCheckable(true);
    active->setChecked(SelectedUser()->Active);
  }
  QAction* chosen = menu.exec(globalAt);
  // Null when the menu was dismissed.
  if (!chosen) return;
  if (chosen == newUser)
    NewUser();
  else if (chosen == editUser)
    EditUser();
  else if (chosen == deleteUsers)
    DeleteUsers();
  else if (chosen == active)
    ToggleActive();
}

}  // namespace corvane::admin
