/*
 * Paints the user view as a list of placed texts: Texts computes the labels, the shown user's
 * values and the active-user count, and paintEvent draws them on white. SetUser swaps the shown
 * pointer and repaints at once. The popup menu offers Edit User only while a user is shown and
 * reports the choice by signal.
 */
#include "admin/ui/UserView.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>

#include <algorithm>

#include "admin/ui/UiText.h"
#include "db/Workgroup.h"

namespace corvane::admin {
namespace {

constexpr int kLeft = 5;
constexpr int kValueLeft = 75;
constexpr int kCountLeft = 100;
constexpr int kNameTop = 5;
constexpr int kMailboxTop = 25;
constexpr int kActiveTop = 45;
constexpr int kTotalTop = 85;

}  // namespace

CUserView::CUserView(const db::UserList& users, QWidget* parent) : QWidget(parent), users_(users) {
  // paintEvent fills the whole rectangle itself, so Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setWhatsThis(UiText(strings::IDS_ADMIN_VIEW_WHATS_THIS));
}

void CUserView::SetUser(const db::User* user) {
  user_ = user;
  // repaint paints now rather than scheduling it; a hidden view is painted when it is shown.
  if (isVisible()) repaint();
}

std::vector<CUserView::Text> CUserView::Texts() const {
  const QString name = UiText(strings::IDS_ADMIN_VIEW_NAME);
  const QString mailbox = UiText(strings::IDS_ADMIN_VIEW_MAILBOX);
  const QString active = UiText(strings::IDS_ADMIN_VIEW_ACTIVE);
  const QString total = UiText(strings::IDS_ADMIN_VIEW_TOTAL);

  const QFontMetrics metrics(font());
  // The gap between a label and its value is one average character width.
  const int gap = metrics.averageCharWidth();
  // Values start at kValueLeft unless a label plus the gap reaches further: a 90 px label with a 7
  // px gap moves them to 5 + 90 + 7 = 102.
  const int valueLeft =
      std::max({kValueLeft, kLeft + metrics.horizontalAdvance(name) + gap,
                kLeft + metrics.horizontalAdvance(mailbox) + gap,
                kLeft + metrics.horizontalAdvance(active) + gap});
  const int countLeft = std::max(kCountLeft, kLeft + metrics.horizontalAdvance(total) + gap);

  std::vector<Text> texts{{{kLeft, kNameTop}, name},
                          {{kLeft, kMailboxTop}, mailbox},
                          {{kLeft, kActiveTop}, active},
                          {{kLeft, kTotalTop}, total}};
  if (user_) {
    texts.push_back({{valueLeft, kNameTop}, ToQString(user_->Name)});
    texts.push_back({{valueLeft, kMailboxTop}, ToQString(user_->Mailbox)});
    texts.push_back({{valueLeft, kActiveTop},
                     UiText(user_->Active ? strings::IDS_ADMIN_YES : strings::IDS_ADMIN_NO)});
  }
  // The count is taken anew on each call, so it stays current even when no user is shown.
  texts.push_back({{countLeft, kTotalTop}, QString::number(db::CountActiveUsers(users_))});
  return texts;
}

void CUserView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  painter.setPen(Qt::black);
  const QFontMetrics metrics(font());
  for (const Text& text : Texts())
    painter.drawText(text.at + QPoint(0, metrics.ascent()), text.text);
}

void CUserView::contextMenuEvent(QContextMenuEvent* event) {
  // Without a user there is nothing to edit, so no menu opens.
  if (!user_) return;
  QMenu menu(this);
  QAction* edit = menu.addAction(UiText(strings::IDS_ADMIN_CMD_EDIT_USER));
  if (menu.exec(event->globalPos()) == edit) emit editUserRequested();
}

}  // namespace corvane::admin
