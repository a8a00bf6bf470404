#pragma once

#include "platform/ui/MessageBox.h"

namespace corvane::ui {

// Shows each message as a modal Qt message box over the active window, with
// the application's display name as its title. Installed at start-up by the
// programs that have a display; needs a QApplication.
class QtMessagePresenter final : public MessagePresenter {
 public:
  Answer Show(const MessageRequest& request) override;
};

}  // namespace corvane::ui
