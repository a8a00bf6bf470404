/*
 * Implements the workgroup sheet's pages. Each page lays out an explanation over a form of
 * length-limited inputs, checks its fields with the validation functions, and on a refusal shows
 * its message and selects the input the refusal names. Subclasses supply Check and the mapping
 * from Field to input; the base Refuse joins the two.
 */
#include "admin/ui/WorkgroupPages.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "admin/ui/UiText.h"
#include "db/FixedRecordset.h"

namespace corvane::admin {
namespace {

// The page's layout: its explanation on top, then its labelled inputs.
QFormLayout* PageLayout(QWidget* page, int explanation) {
  auto* text = new QLabel(UiText(explanation), page);
  text->setWordWrap(true);
  auto* form = new QFormLayout;
  // Given the page, the layout installs itself on it; the form is nested below the text, and the
  // stretch keeps the rows at the top.
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(text);
  layout->addLayout(form);
  layout->addStretch();
  return form;
}

}  // namespace

void WorkgroupPage::Refuse(const Refusal& refusal) {
  ShowRefusal(refusal);
  // Each page maps the refusal's field to one of its own inputs.
  QLineEdit* input = Input(refusal.field);
  input->setFocus();
  input->selectAll();
}

QLineEdit* WorkgroupPage::AddInput(const char* name) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  // Same limit as the user dialog's inputs: no more characters than db::kMaxTextChars.
  edit->setMaxLength(static_cast<int>(db::kMaxTextChars));
  return edit;
}

WGNamePage::WGNamePage(QWidget* parent) : WorkgroupPage(parent), name_(AddInput("workgroupName")) {
  PageLayout(this, strings::IDS_ADMIN_NAME_PAGE_TEXT)
      ->addRow(UiText(strings::IDS_ADMIN_LABEL_NAME), name_);
}

void WGNamePage::SetName(const std::string& name) { name_->setText(ToQString(name)); }
std::string WGNamePage::Name() const { return ToStdString(name_->text()); }
// Only the name is checked on this page.
std::optional<Refusal> WGNamePage::Check() const { return CheckWorkgroupName(Name()); }
// The page has one input, so every field maps to it.
QLineEdit* WGNamePage::Input(Field) const { return name_; }

WGAddressPage::WGAddressPage(QWidget* parent)
    : WorkgroupPage(parent),
      loginName_(AddInput("loginName")),
      loginPassword_(AddInput("loginPassword")),
      address_(AddInput("address")) {
  QFormLayout* form = PageLayout(this, strings::IDS_ADMIN_ADDRESS_PAGE_TEXT);
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_LOGIN_NAME), loginName_);
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_LOGIN_PASSWORD), loginPassword_);
  form->addRow(UiText(strings::IDS_ADMIN_LABEL_ADDRESS), address_);
}

void WGAddressPage::SetLoginName(const std::string& loginName) {
  loginName_->setText(ToQString(loginName));
}
void WGAddressPage::SetLoginPassword(const std::string& loginPassword) {
  loginPassword_->setText(ToQString(loginPassword));
}
void WGAddressPage::SetAddress(const std::string& address) { address_->setText(ToQString(address)); }
std::string WGAddressPage::LoginName() const { return ToStdString(loginName_->text()); }
std::string WGAddressPage::LoginPassword() const { return ToStdString(loginPassword_->text()); }
std::string WGAddressPage::Address() const { return ToStdString(address_->text()); }

std::optional<Refusal> WGAddressPage::Check() const {
  return CheckWorkgroupAddress(LoginName(), LoginPassword(), Address());
}

QLineEdit* WGAddressPage::Input(Field field) const {
  switch (field) {
    case Field::LoginPassword:
      return loginPassword_;
    case Field::Address:
      return address_;
    // Any other field, the login name included, selects the login name input.
    default:
      return loginName_;
  }
}

}  // namespace corvane::admin
