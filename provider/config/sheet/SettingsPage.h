#pragma once

#include <QString>
#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;

namespace corvane::config {

// Text number `id` of the string table, for a widget.
QString SheetText(int id);

// A page of the settings sheet. It holds the fields it edits as public
// members, which the sheet's owner fills before showing it and reads after
// OK. The controls get the fields' values when the page is first shown
// (Load) and give them back, checked, when the page is left or the sheet is
// accepted (Save); a page never shown keeps its fields as they were put in.
class SettingsPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // Fields to controls, on first showing.
  virtual void Load() = 0;
  // Controls to fields. A refusal shows its message, puts the focus on the
  // control at fault and returns false, leaving the fields unchanged.
  virtual bool Save() = 0;

  bool IsLoaded() const { return loaded_; }
  void EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    Load();
  }

  // The edit's text as an integer from `min` to `max`; otherwise shows the
  // range message and focuses the edit.
  static bool ReadInteger(QLineEdit* edit, int min, int max, int& value);

 protected:
  // The edit's text when it has at most `maxChars` characters.
  static bool ReadText(QLineEdit* edit, int maxChars, std::string& value);
  // Shows message `id` and focuses `control`.
  static void Refuse(QWidget* control, int id, bool foreground);

 private:
  bool loaded_ = false;
};

// A label whose "&" letter puts the focus on `control`.
QLabel* BuddyLabel(const char* text, QWidget* control);

// Up and down arrows beside `edit`, with control number `id`, that step its
// number within the range.
QWidget* SpinButtons(QLineEdit* edit, int id, int min, int max);

// Gives `widget` its dialog control number as object name (tests and
// screenshots find controls by it).
template <class W>
W* WithId(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

}  // namespace corvane::config
