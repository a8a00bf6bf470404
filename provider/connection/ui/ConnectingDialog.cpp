/*
 * Dials a RAS entry and shows its progress in a modal dialog. exec sets the caption and starts the
 * dial, and enters the modal loop only when Dial returns 0. On any other result it shows the
 * failure message and returns Rejected without ever showing the dialog. During the loop each
 * DialEvent reaches OnDialEvent, which ignores other handles, updates the status label and accepts
 * or rejects according to DialEndFor.
 */
#include "provider/connection/ui/ConnectingDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/strings/StringIds.h"
#include "platform/strings/Strings.h"
#include "provider/connection/DialProgress.h"
#include "provider/connection/Messages.h"

namespace corvane::connection {

ConnectingDialog::ConnectingDialog(ras::RasService& ras, const ras::DialParams& params,
                                   ras::Handle& handle, ui::MessagePresenter& presenter,
                                   QWidget* parent)
    : QDialog(parent),
      ras_(ras),
      params_(params),
      handle_(handle),
      presenter_(presenter),
      status_(new QLabel(QString::fromUtf8(strings::Text(strings::IDS_CONNECTING_STATUS)))) {
  setWindowTitle(QString::fromUtf8(strings::Text(strings::IDS_CONNECTING_CAPTION)));
  status_->setObjectName("status");
  status_->setMinimumWidth(320);
  auto* buttons = new QDialogButtonBox;
  buttons->addButton(QString::fromUtf8(strings::Text(strings::IDS_CONNECTING_CANCEL_BUTTON)),
                     QDialogButtonBox::RejectRole);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(buttons);
  // Connected for the dialog's whole life; events that arrive while it is hidden are dropped by
  // OnDialEvent.
  connect(&ras_, &ras::RasService::DialEvent, this, &ConnectingDialog::OnDialEvent);
}

int ConnectingDialog::exec() {
  // Replaces the generic caption set in the constructor with one naming the entry.
  setWindowTitle(QString::fromStdString(
      strings::Format(strings::IDS_CONNECTING_TO, params_.entryName)));
  // The handle written through handle_ is the one OnDialEvent compares against.
  if (ras_.Dial(params_, handle_) != 0) {
    Show(presenter_, strings::IDS_DIALUP_CONNECT_FAILED, params_.entryName);
    setResult(Rejected);
    return Rejected;
  }
  return QDialog::exec();
}

QString ConnectingDialog::StatusText() const { return status_->text(); }

void ConnectingDialog::OnDialEvent(quint32 handle, quint32 state, quint32 error) {
  // Before exec shows the dialog and after it closes, isVisible is false, so stray or late events
  // cannot close it twice.
  if (handle != handle_ || !isVisible()) return;
  // States that have no status text keep the previous one.
  if (auto text = StatusTextFor(state)) status_->setText(QString::fromUtf8(strings::Text(*text)));
  switch (DialEndFor(state, error)) {
    case DialEnd::Ok:
      accept();
      break;
    case DialEnd::Cancel:
      reject();
      break;
    case DialEnd::Running:
      break;
  }
}

}  // namespace corvane::connection
