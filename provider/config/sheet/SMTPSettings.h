#pragma once

#include <QDialog>

class QTabWidget;

namespace corvane::db {
class UserList;
}
namespace corvane::ras {
class Phonebook;
}

namespace corvane::config {

class AttachmentPage;
class ConnectionPage;
class DetailsPageMU;
class HostPageMU;
class ProviderSettings;
class SettingsPage;
class StoragePageMU;

// The settings sheet: five pages over a copy of the provider's settings.
// CopyFrom puts the settings into the pages, the user edits them, and after
// OK CopyTo takes them back; the sheet itself stores nothing. Leaving a
// page, or OK, first has the page check and keep its values; a refusal
// keeps the user on that page.
class SMTPSettings final : public QDialog {
  Q_OBJECT

 public:
  // `users` and `phonebook` must outlive the sheet.
  SMTPSettings(const db::UserList& users, ras::Phonebook& phonebook, QWidget* parent = nullptr);

  void CopyFrom(const ProviderSettings& settings);
  void CopyTo(ProviderSettings& settings) const;

  DetailsPageMU& Details() const { return *details_; }
  HostPageMU& Host() const { return *host_; }
  ConnectionPage& Connection() const { return *connection_; }
  AttachmentPage& Attachments() const { return *attachments_; }
  StoragePageMU& Storage() const { return *storage_; }
  QTabWidget& Tabs() const { return *tabs_; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void PageChanged(int index);
  SettingsPage* Page(int index) const;

  QTabWidget* tabs_;
  DetailsPageMU* details_;
  HostPageMU* host_;
  ConnectionPage* connection_;
  AttachmentPage* attachments_;
  StoragePageMU* storage_;
  int shown_ = 0;  // the page current before a change of tab
};

}  // namespace corvane::config
