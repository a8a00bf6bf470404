// The library's four exports: the shared connection and the message layer
// of this library around each call.
#include <QApplication>

#include <memory>

#include "odbchelper/DatabaseHelper.h"
#include "odbchelper/OdbcExports.h"
#include "platform/ui/QtMessagePresenter.h"

namespace {

using corvane::odbchelper::DatabaseHelper;

// The one connection the exports share, from loading to unloading the
// library: CreateWorkgroup leaves it open for AddUser.
corvane::db::Database theConnection;

// The library's messages go through its own message layer: boxes when the
// loading program has widgets, else the log's lines.
class CallMessages {
 public:
  CallMessages() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
      previous_ = corvane::ui::SetPresenter(
          std::make_unique<corvane::ui::QtMessagePresenter>(QApplication::applicationDisplayName()));
  }
  ~CallMessages() {
    if (previous_) corvane::ui::SetPresenter(std::move(previous_));
  }
  CallMessages(const CallMessages&) = delete;
  CallMessages& operator=(const CallMessages&) = delete;

 private:
  std::unique_ptr<corvane::ui::MessagePresenter> previous_;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int AddUser(const corvane::setup::InstallAnswers* answers) {
  CallMessages messages;
  return answers && DatabaseHelper(theConnection).AddUser(*answers) ? 1 : 0;
}

__attribute__((visibility("default"))) int CreateWorkgroup(const corvane::setup::InstallAnswers* answers) {
  CallMessages messages;
  return answers && DatabaseHelper(theConnection).CreateWorkgroup(*answers) ? 1 : 0;
}

__attribute__((visibility("default"))) void SetupDataSources(QComboBox* comboBox) {
  CallMessages messages;
  if (comboBox) corvane::odbchelper::SetupDataSources(*comboBox);
}

__attribute__((visibility("default"))) int ValidDB(const char* dataSourceName) {
  CallMessages messages;
  return dataSourceName && DatabaseHelper(theConnection).ValidDB(dataSourceName) ? 1 : 0;
}

}
