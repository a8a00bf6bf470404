/*
 * Builds a dialog with a caption, a wrapping text and a single default OK button that accepts it.
 */
#include "admin/ui/InformationDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "admin/ui/UiText.h"

namespace corvane::admin {

InformationDialog::InformationDialog(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  auto* label = new QLabel(text, this);
  label->setWordWrap(true);
  // With word wrap on, the minimum width keeps long help text from wrapping into a tall narrow
  // column.
  label->setMinimumWidth(320);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(UiText(strings::IDS_ADMIN_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &InformationDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(buttons);
}

}  // namespace corvane::admin
