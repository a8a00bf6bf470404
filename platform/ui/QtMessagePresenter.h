#pragma once

#include <QString>

#include <utility>

#include "platform/ui/MessageBox.h"

namespace corvane::ui {

// Shows each message as a modal Qt message box over the active window, with
// the program's title. Installed at start-up by the programs that have a
// display; needs a QApplication.
class QtMessagePresenter final : public MessagePresenter {
 public:
  explicit QtMessagePresenter(QString title) : title_(std::move(title)) {}
  Answer Show(const MessageRequest& request) override;

 private:
  QString title_;
};

// Whether Qt can open a window here; without one a QApplication would end
// the process.
bool DisplayAvailable();

}  // namespace corvane::ui
