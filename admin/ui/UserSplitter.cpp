/*
 * Builds the two panes over one Administration and wires them: the list's userChanged makes the
 * view show the single selected user or none, and the view's edit request runs the list's
 * EditUser.
 */
#include "admin/ui/UserSplitter.h"

#include "admin/model/Administration.h"
#include "admin/ui/UserList.h"
#include "admin/ui/UserView.h"

namespace corvane::admin {
namespace {
constexpr int kPaneWidth = 150;
}

CUserSplitter::CUserSplitter(Administration& admin, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      list_(new CUserList(admin, this)),
      view_(new CUserView(admin.Users(), this)) {
  setChildrenCollapsible(false);
  // Only the view grows when the window widens; the list keeps its width.
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
  setSizes({kPaneWidth, kPaneWidth});
  connect(list_, &CUserList::userChanged, view_, [this] { view_->SetUser(list_->SelectedUser()); });
  connect(view_, &CUserView::editUserRequested, list_, &CUserList::EditUser);
}

}  // namespace corvane::admin
