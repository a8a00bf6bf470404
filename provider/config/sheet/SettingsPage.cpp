/*
 * Helpers shared by the settings pages: string-table text as QString, buddy labels, spin arrows
 * for numeric edits, and the checked reads and refusals that each page's Save uses. A failed read
 * shows a warning, puts the focus on the control at fault and returns false without touching the
 * output value.
 */
#include "provider/config/sheet/SettingsPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/strings/Strings.h"
#include "platform/ui/MessageBox.h"

namespace corvane::config {

QString SheetText(int id) {
  const std::string_view text = strings::Text(id);
  // The string_view need not end in a null, so its size is passed explicitly.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* BuddyLabel(const char* text, QWidget* control) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setBuddy(control);
  return label;
}

QWidget* SpinButtons(QLineEdit* edit, int id, int min, int max) {
  auto* spin = WithId(new QWidget, id);
  auto* layout = new QVBoxLayout(spin);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (const int step : {1, -1}) {
    auto* button = new QToolButton;
    button->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    // Each arrow is half the edit's height, so the two stacked arrows together match the edit.
    button->setFixedHeight(edit->sizeHint().height() / 2);
    QObject::connect(button, &QToolButton::clicked, edit, [edit, step, min, max] {
      // Text that is not a number reads as 0. The result is clamped, so with a range of 1 to 10 a
      // value of 10 stepped up stays 10.
      const int value = std::clamp(edit->text().toInt() + step, min, max);
      edit->setText(QString::number(value));
    });
    layout->addWidget(button);
  }
  return spin;
}

bool SettingsPage::ReadInteger(QLineEdit* edit, int min, int max, int& value) {
  bool isNumber = false;
  // Surrounding spaces are allowed: " 42 " reads as 42.
  const int number = edit->text().trimmed().toInt(&isNumber);
  QString refusal;
  if (!isNumber)
    refusal = SheetText(strings::IDS_ENTER_INTEGER);
  else if (number < min || number > max)
    refusal = SheetText(strings::IDS_ENTER_INTEGER_RANGE).arg(min).arg(max);
  if (!refusal.isEmpty()) {
    ui::ShowText(refusal.toStdString(), ui::Buttons::Ok, ui::Icon::Warning);
    edit->setFocus();
    // Selecting the text lets the user type a replacement at once.
    edit->selectAll();
    return false;
  }
  value = number;
  return true;
}

bool SettingsPage::ReadText(QLineEdit* edit, int maxChars, std::string& value) {
  // Counts QString characters, that is UTF-16 code units.
  if (edit->text().size() > maxChars) {
    ui::ShowText(SheetText(strings::IDS_ENTER_MAX_CHARS).arg(maxChars).toStdString(),
                 ui::Buttons::Ok, ui::Icon::Warning);
    edit->setFocus();
    edit->selectAll();
    return false;
  }
  value = edit->text().toStdString();
  return true;
}

void SettingsPage::Refuse(QWidget* control, int id, bool foreground) {
  ui::ShowMessage(id, ui::Buttons::Ok, ui::Icon::Warning, foreground);
  control->setFocus();
}

}  // namespace corvane::config
