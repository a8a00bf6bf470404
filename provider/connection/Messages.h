#pragma once

#include <string_view>

#include "platform/ui/MessageBox.h"

namespace corvane::connection {

// Shows text `id` ("%1" replaced by `arg`) through `presenter`, in front of
// other applications, as every dial-up message is.
ui::Answer Show(ui::MessagePresenter& presenter, int id, std::string_view arg = {},
                ui::Buttons buttons = ui::Buttons::Ok, ui::Icon icon = ui::Icon::None);

}  // namespace corvane::connection
