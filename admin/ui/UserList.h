#pragma once

#include <QCollator>
#include <QListWidget>

namespace corvane::db {
class User;
}

namespace corvane::admin {

class Administration;

// The left pane: one item per user, sorted by name in the user's language,
// several selectable.
// Each item carries its user, which the administration's user list owns.
// The user commands live here: each writes its change to the database
// first, and changes the in-memory users and the items only as far as the
// write succeeded.
class CUserList final : public QListWidget {
  Q_OBJECT

 public:
  // `admin` must outlive the list.
  explicit CUserList(Administration& admin, QWidget* parent = nullptr);

  // The user of the one selected item; null when none or several are.
  db::User* SelectedUser() const;
  int SelectedCount() const;
  // The user an item carries.
  static db::User* UserOf(const QListWidgetItem* item);

  void NewUser();
  // Only with exactly one user selected.
  void EditUser();
  void ToggleActive();
  // Asks first; only with at least one user selected.
  void DeleteUsers();

 signals:
  // The selection changed, or a user was added, edited or toggled.
  void userChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QListWidgetItem* AddItem(db::User& user);
  // Makes `item` the only selected item and tells the parent.
  void SelectOnly(QListWidgetItem* item);
  // Writes `changed` to the row of the item's user, then to the user and
  // the item.
  void Save(QListWidgetItem* item, const db::User& changed);
  // Takes the items and their users out of the list and destroys them.
  void Forget(const QList<QListWidgetItem*>& items);

  Administration& admin_;
  QCollator collator_;
};

}  // namespace corvane::admin
