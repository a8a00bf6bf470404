#pragma once

#include <optional>

#include "platform/ras/RasService.h"
#include "platform/ui/MessageBox.h"

// How dial progress is shown and when it ends, shared by the "Connecting..."
// dialog and the headless wait.
namespace corvane::connection {

// The status text (a string id) for a dial state; none leaves the text as
// it was.
std::optional<int> StatusTextFor(std::uint32_t state);

enum class DialEnd { Running, Ok, Cancel };
// What a (state, error) pair does to the wait: connected ends with OK,
// disconnected with OK when the port was already open (the caller then
// looks for the existing link) and with Cancel otherwise.
DialEnd DialEndFor(std::uint32_t state, ras::Error error);

// Where the user is asked for credentials and watches the dial.
class DialUpPrompts {
 public:
  virtual ~DialUpPrompts() = default;
  // False where no one can be asked (no display): the stored credentials
  // are used as for a silent connection.
  virtual bool Interactive() const = 0;
  // "Connect To": the user edits the user name and password in `params`.
  // False: cancelled.
  virtual bool ConnectTo(ras::DialParams& params, bool& savePassword) = 0;
  // "Connecting...": dials `params`, storing the handle in `handle`, and
  // waits for the end. True: ended with OK; false: with Cancel.
  virtual bool Connecting(ras::RasService& ras, const ras::DialParams& params,
                          ras::Handle& handle) = 0;
};

// No display: never asks, and waits for the dial on the event loop.
class HeadlessPrompts final : public DialUpPrompts {
 public:
  explicit HeadlessPrompts(ui::MessagePresenter& presenter) : presenter_(presenter) {}
  bool Interactive() const override { return false; }
  bool ConnectTo(ras::DialParams&, bool&) override { return false; }
  bool Connecting(ras::RasService& ras, const ras::DialParams& params,
                  ras::Handle& handle) override;

 private:
  ui::MessagePresenter& presenter_;
};

}  // namespace corvane::connection
