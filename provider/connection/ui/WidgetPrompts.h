#pragma once

#include <memory>

#include "platform/ui/MessageBox.h"
#include "provider/connection/DialProgress.h"

namespace corvane::connection {

// The dialogs, shown modally over whatever window is active.
class WidgetPrompts final : public DialUpPrompts {
 public:
  explicit WidgetPrompts(ui::MessagePresenter& presenter) : presenter_(presenter) {}
  bool Interactive() const override { return true; }
  bool ConnectTo(ras::DialParams& params, bool& savePassword) override;
  bool Connecting(ras::RasService& ras, const ras::DialParams& params,
                  ras::Handle& handle) override;

 private:
  ui::MessagePresenter& presenter_;
};

// The dialogs when this process has a display to show them on, the
// headless prompts otherwise.
std::unique_ptr<DialUpPrompts> MakeDialUpPrompts(ui::MessagePresenter& presenter);

}  // namespace corvane::connection
