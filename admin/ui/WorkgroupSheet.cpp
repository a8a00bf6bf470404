/*
 * The workgroup sheet: two tabbed pages filled from the workgroup at construction. Leaving a page
 * is allowed only when its Check passes; otherwise the tab snaps back and the page shows the
 * refusal, with shown_ holding the page last allowed. accept checks every page, the current one
 * first, and writes the fields back into the workgroup only when all pass, so Cancel leaves it
 * unchanged.
 */
#include "admin/ui/WorkgroupSheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "admin/ui/UiText.h"
#include "admin/ui/WorkgroupPages.h"
#include "db/Workgroup.h"

namespace corvane::admin {

WorkgroupSheet::WorkgroupSheet(db::Workgroup& workgroup, QWidget* parent)
    : QDialog(parent),
      workgroup_(workgroup),
      tabs_(new QTabWidget(this)),
      namePage_(new WGNamePage),
      addressPage_(new WGAddressPage) {
  setWindowTitle(UiText(strings::IDS_ADMIN_WORKGROUP_CAPTION));
  namePage_->SetName(workgroup.Name);
  addressPage_->SetLoginName(workgroup.LoginName);
  addressPage_->SetLoginPassword(workgroup.LoginPassword);
  addressPage_->SetAddress(workgroup.Address);
  tabs_->addTab(namePage_, UiText(strings::IDS_ADMIN_PAGE_NAME));
  tabs_->addTab(addressPage_, UiText(strings::IDS_ADMIN_PAGE_ADDRESS));
  // Connected after the tabs were added, so adding the first tab does not run PageChanged.
  connect(tabs_, &QTabWidget::currentChanged, this, &WorkgroupSheet::PageChanged);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(UiText(strings::IDS_ADMIN_OK), QDialogButtonBox::AcceptRole);
  buttons->addButton(UiText(strings::IDS_ADMIN_CANCEL), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &WorkgroupSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &WorkgroupSheet::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

WorkgroupPage* WorkgroupSheet::Page(int index) const {
  return static_cast<WorkgroupPage*>(tabs_->widget(index));
}

void WorkgroupSheet::PageChanged(int index) {
  // Returning to the page already allowed needs no check.
  if (index == shown_) return;
  WorkgroupPage* left = Page(shown_);
  if (auto refusal = left->Check()) {
    // Blocked so switching back does not call PageChanged again.
    const QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(shown_);
    left->Refuse(*refusal);
    return;
  }
  shown_ = index;
}

void WorkgroupSheet::accept() {
  const int current = tabs_->currentIndex();
  // The current page is checked first, so if it fails the refusal appears where the administrator
  // is looking.
  std::vector<int> order{current};
  for (int i = 0; i < tabs_->count(); ++i)
    if (i != current) order.push_back(i);
  for (int index : order) {
    if (auto refusal = Page(index)->Check()) {
      {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentIndex(index);
      }
      // Set by hand, because the blocked signal did not reach PageChanged.
      shown_ = index;
      Page(index)->Refuse(*refusal);
      return;
    }
  }
  // Reached only when every page passed its check.
  workgroup_.Name = namePage_->Name();
  workgroup_.LoginName = addressPage_->LoginName();
  workgroup_.LoginPassword = addressPage_->LoginPassword();
  workgroup_.Address = addressPage_->Address();
  QDialog::accept();
}

}  // namespace corvane::admin
