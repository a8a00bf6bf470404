#pragma once

#include <QDialog>

namespace corvane::db {
class Workgroup;
}

class QTabWidget;

namespace corvane::admin {

class WGAddressPage;
class WGNamePage;
class WorkgroupPage;

// The workgroup's details on two pages, Name and Address. A page with a
// field that fails its check cannot be left for the other page; OK checks
// the shown page first and then the other, shows the first refusal on its
// page, and otherwise copies the values into the workgroup. Saving is the
// caller's.
class WorkgroupSheet final : public QDialog {
  Q_OBJECT

 public:
  // `workgroup` must outlive the sheet.
  WorkgroupSheet(db::Workgroup& workgroup, QWidget* parent);

  void accept() override;

 private:
  void PageChanged(int index);
  WorkgroupPage* Page(int index) const;

  db::Workgroup& workgroup_;
  QTabWidget* tabs_;
  WGNamePage* namePage_;
  WGAddressPage* addressPage_;
  int shown_ = 0;  // the page that was current before a change of tab
};

}  // namespace corvane::admin
