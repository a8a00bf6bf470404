/*
 * Formats message text `id` with `arg` and hands one request to the presenter, returning the
 * button the user chose.
 */
#include "provider/connection/Messages.h"

#include "platform/strings/Strings.h"

namespace corvane::connection {

ui::Answer Show(ui::MessagePresenter& presenter, int id, std::string_view arg,
                ui::Buttons buttons, ui::Icon icon) {
  return presenter.Show(ui::MessageRequest{strings::Format(id, arg), buttons, icon, true, {}});
}

}  // namespace corvane::connection
