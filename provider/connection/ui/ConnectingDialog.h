#pragma once

#include <QDialog>

#include "platform/ras/RasService.h"
#include "platform/ui/MessageBox.h"

class QLabel;

namespace corvane::connection {

// "Connecting...": dials when it runs and shows the dial's progress. Ends
// with Accepted when the link is up (or the port was already open) and
// with Rejected when the dial failed or the user cancelled; the caller
// hangs up in that case. The handle is stored where the caller said.
class ConnectingDialog : public QDialog {
  Q_OBJECT

 public:
  ConnectingDialog(ras::RasService& ras, const ras::DialParams& params, ras::Handle& handle,
                   ui::MessagePresenter& presenter, QWidget* parent = nullptr);

  // Starts the dial, then runs modally.
  int exec() override;
  QString StatusText() const;

 private:
  void OnDialEvent(quint32 handle, quint32 state, quint32 error);

  ras::RasService& ras_;
  const ras::DialParams& params_;
  ras::Handle& handle_;
  ui::MessagePresenter& presenter_;
  QLabel* status_;
};

}  // namespace corvane::connection
