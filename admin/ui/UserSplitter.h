#pragma once

#include <QSplitter>

namespace corvane::admin {

class Administration;
class CUserList;
class CUserView;

// The frame's client area: the user list on the left, the user view on the
// right. It answers the list's user-changed notification by showing the one
// selected user in the view, or none.
class CUserSplitter final : public QSplitter {
  Q_OBJECT

 public:
  // `admin` must outlive the splitter.
  explicit CUserSplitter(Administration& admin, QWidget* parent = nullptr);

  CUserList* List() const { return list_; }
  CUserView* View() const { return view_; }

 private:
  CUserList* list_;
  CUserView* view_;
};

}  // namespace corvane::admin
