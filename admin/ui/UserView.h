#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>

#include <vector>

namespace corvane::db {
class User;
class UserList;
}  // namespace corvane::db

namespace corvane::admin {

// The right pane: the shown user's Name, Mailbox and Active, and the number
// of active users, on white in the default GUI font.
class CUserView final : public QWidget {
  Q_OBJECT

 public:
  // One text and the top left corner it is written at.
  struct Text {
    QPoint at;
    QString text;
    bool operator==(const Text&) const = default;
  };

  // `users` must outlive the view.
  explicit CUserView(const db::UserList& users, QWidget* parent = nullptr);

  // Shows `user` (or no user) and repaints at once. The user must stay
  // alive until the view is given another one.
  void SetUser(const db::User* user);
  const db::User* GetUser() const { return user_; }

  // What the view writes: the four labels, the user's values when a user
  // is shown, and the count. Labels and values sit at fixed places; a
  // value moves right only when the font makes its label wider.
  std::vector<Text> Texts() const;

 signals:
  // "Edit User..." chosen in the view's popup menu.
  void editUserRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  const db::UserList& users_;
  const db::User* user_ = nullptr;
};

}  // namespace corvane::admin
