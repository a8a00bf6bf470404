/*
 * Turns the system's button, icon and default choices into a modal QMessageBox and maps the
 * clicked button back to an Answer. ChoicesFor gives the ordered pairs of Qt button and answer
 * that Show adds to the box, takes its default and escape buttons from, and searches once the box
 * closes; IconFor picks the Qt icon. Show also widens short boxes so the title stays whole.
 * DisplayAvailable checks the environment for a display before a QApplication is made.
 */
#include "platform/ui/QtMessagePresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QPushButton>

#include <cstdlib>
#include <utility>
#include <vector>

namespace corvane::ui {
namespace {

// One offered button: its list position is the order it is added in, and the first and last
// entries supply the default and escape buttons.
struct Choice {
  QMessageBox::StandardButton button;
  Answer answer;
};

// Each list starts with the affirmative button and, with two, ends with the one that changes
// nothing; the return after the switch covers a value outside the enum.
std::vector<Choice> ChoicesFor(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok:
      return {{QMessageBox::Ok, Answer::Ok}};
    case Buttons::OkCancel:
      return {{QMessageBox::Ok, Answer::Ok}, {QMessageBox::Cancel, Answer::Cancel}};
    case Buttons::YesNo:
      return {{QMessageBox::Yes, Answer::Yes}, {QMessageBox::No, Answer::No}};
    case Buttons::RetryCancel:
      return {{QMessageBox::Retry, Answer::Retry}, {QMessageBox::Cancel, Answer::Cancel}};
  }
  return {{QMessageBox::Ok, Answer::Ok}};
}

// Stop is shown with Qt's Critical icon.
QMessageBox::Icon IconFor(Icon icon) {
  switch (icon) {
    case Icon::None:
      return QMessageBox::NoIcon;
    case Icon::Information:
      return QMessageBox::Information;
    case Icon::Warning:
      return QMessageBox::Warning;
    case Icon::Question:
      return QMessageBox::Question;
    case Icon::Stop:
      return QMessageBox::Critical;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

Answer QtMessagePresenter::Show(const MessageRequest& request) {
  const std::vector<Choice> choices = ChoicesFor(request.buttons);
  // NoButton keeps Qt from adding its own OK, so only the buttons from `choices` appear.
  QMessageBox box(IconFor(request.icon), title_,
                  QString::fromStdString(request.text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  for (const Choice& choice : choices) box.addButton(choice.button);
  // A short message makes a narrow box, whose title bar would show the
  // title cut off; room for it in a bold face, the title bar's icon and its
  // buttons keeps it whole.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Bold title advance plus eight line heights: a title 120 pixels wide at a 16-pixel line gives
    // 248; the zero-height spacer spans every column of a new row and only sets a minimum width.
    const int width = metrics.horizontalAdvance(title_) + 8 * metrics.height();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  // A requested default that no offered button carries (Yes on an OK/Cancel box) leaves the first
  // button; an empty optional never equals an Answer.
  QMessageBox::StandardButton defaultButton = choices.front().button;
  for (const Choice& choice : choices)
    if (request.defaultAnswer == choice.answer) defaultButton = choice.button;
  box.setDefaultButton(defaultButton);
  // Escape answers with the last button (Cancel or No), or OK when alone.
  box.setEscapeButton(choices.back().button);
  // Showing first lets raise and activateWindow act on a visible window; exec then runs the modal
  // loop on it.
  if (request.foreground) {
    box.show();
    box.raise();
    box.activateWindow();
  }
  const auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const Choice& choice : choices)
    if (choice.button == clicked) return choice.answer;
  // A result matching no offered button is treated as the last, do-nothing answer, the same as
  // Escape.
  return choices.back().answer;
}

// A variable set but empty counts as unset.
bool DisplayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(name); value && *value) return true;
  return false;
}

}  // namespace corvane::ui
