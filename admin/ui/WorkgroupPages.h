#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "admin/model/Validation.h"

class QLineEdit;

namespace corvane::admin {

// A page of the workgroup sheet: it holds some of the workgroup's fields
// and checks them before the sheet lets it go.
class WorkgroupPage : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

  // The first check the page's fields fail, or nothing.
  virtual std::optional<Refusal> Check() const = 0;
  // Shows the refusal's message and puts the focus on the input at fault.
  void Refuse(const Refusal& refusal);

 protected:
  virtual QLineEdit* Input(Field field) const = 0;
  // A text input limited to what a column holds.
  QLineEdit* AddInput(const char* name);
};

// The workgroup's Name.
class WGNamePage final : public WorkgroupPage {
  Q_OBJECT

 public:
  explicit WGNamePage(QWidget* parent = nullptr);

  void SetName(const std::string& name);
  std::string Name() const;
  std::optional<Refusal> Check() const override;

 protected:
  QLineEdit* Input(Field field) const override;

 private:
  QLineEdit* name_;
};

// The workgroup's login at its provider and its Internet address. The
// login password is shown as typed: the administrator enters it from the
// provider's papers.
class WGAddressPage final : public WorkgroupPage {
  Q_OBJECT

 public:
  explicit WGAddressPage(QWidget* parent = nullptr);

  void SetLoginName(const std::string& loginName);
  void SetLoginPassword(const std::string& loginPassword);
  void SetAddress(const std::string& address);
  std::string LoginName() const;
  std::string LoginPassword() const;
  std::string Address() const;
  std::optional<Refusal> Check() const override;

 protected:
  QLineEdit* Input(Field field) const override;

 private:
  QLineEdit* loginName_;
  QLineEdit* loginPassword_;
  QLineEdit* address_;
};

}  // namespace corvane::admin
