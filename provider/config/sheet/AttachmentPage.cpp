/*
 * Shows the attachment coding as two radio buttons in one exclusive group. Load checks the button
 * whose group id equals the public AttachmentOptions field, and Save writes the checked id back
 * into that field.
 */
#include "provider/config/sheet/AttachmentPage.h"

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace corvane::config {

AttachmentPage::AttachmentPage(QWidget* parent)
    : SettingsPage(parent), coding_(new QButtonGroup(this)) {
  auto* text = new QLabel(QStringLiteral(
      "Choose which protocol you wish to use in order to send binary files over the Internet. "));
  text->setWordWrap(true);
  auto* mime = WithId(new QRadioButton(QStringLiteral("&MIME")), 1014);
  auto* uuencode = WithId(new QRadioButton(QStringLiteral("&UUEncode")), 1015);
  // The group ids are the stored values, 0 for MIME and 1 for UUEncode, so Load and Save need no
  // conversion.
  coding_->addButton(mime, 0);
  coding_->addButton(uuencode, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(mime);
  layout->addWidget(uuencode);
  layout->addStretch();
}

void AttachmentPage::Load() {
  // A stored value with no button, such as 7, finds no button here and leaves the radio buttons as
  // they were.
  if (QAbstractButton* button = coding_->button(AttachmentOptions)) button->setChecked(true);
}

bool AttachmentPage::Save() {
  // With no button checked, AttachmentOptions keeps its previous value.
  if (coding_->checkedId() >= 0) AttachmentOptions = coding_->checkedId();
  return true;
}

}  // namespace corvane::config
