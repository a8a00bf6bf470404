#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <memory>

// Helpers for driving modal dialogs and popup menus from a test: the action
// is queued before the code that opens the dialog runs, and is carried out
// from inside the dialog's own event loop once the dialog shows.
namespace corvane::test {

namespace detail {
template <typename Find, typename Act>
void WhenShown(Find find, Act act, const char* what) {
  auto* timer = new QTimer(qApp);
  auto deadline = std::make_shared<QDeadlineTimer>(10000);
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, deadline, find, act, what] {
    auto* widget = find();
    if (!widget && !deadline->hasExpired()) return;
    timer->stop();
    timer->deleteLater();
    if (!widget) {
      QTest::qFail(what, __FILE__, __LINE__);
      return;
    }
    act(widget);
  });
  timer->start();
}
}  // namespace detail

// Runs `act(T*)` on the next modal dialog of type T.
template <typename T, typename Act>
void OnModal(Act act) {
  detail::WhenShown([] { return qobject_cast<T*>(QApplication::activeModalWidget()); }, act,
                    "the expected dialog did not open");
}

// Runs `act(QMenu*)` on the next popup menu.
template <typename Act>
void OnPopup(Act act) {
  detail::WhenShown([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }, act,
                    "no popup menu opened");
}

// Clicks the dialog's button of `role` (OK is the AcceptRole button).
inline void ClickButton(QWidget* dialog, QDialogButtonBox::ButtonRole role) {
  auto* box = dialog->findChild<QDialogButtonBox*>();
  QVERIFY(box);
  for (QAbstractButton* button : box->buttons())
    if (box->buttonRole(button) == role) return button->click();
  QFAIL("the dialog has no such button");
}

inline void ClickOk(QWidget* dialog) { ClickButton(dialog, QDialogButtonBox::AcceptRole); }
inline void ClickCancel(QWidget* dialog) { ClickButton(dialog, QDialogButtonBox::RejectRole); }

}  // namespace corvane::test
