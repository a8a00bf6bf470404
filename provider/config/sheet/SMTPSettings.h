#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QTabWidget;

namespace corvane::db {
class UserList;
}
namespace corvane::ras {
class Phonebook;
}

namespace corvane::config {

class AttachmentPage;
struct HostSettings;
class ConnectionPage;
class DetailsPageMU;
class HostPageMU;
class ProviderSettings;
class SecurityPage;
class SettingsPage;
class StoragePageMU;

// The settings sheet: five pages over a copy of the provider's settings and
// a sixth, Security, over the machine's connection security settings.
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
  // The Security page's values; the other "Host" settings stay as they are.
  void CopyFrom(const HostSettings& settings);
  void CopyTo(HostSettings& settings) const;

  DetailsPageMU& Details() const { return *details_; }
  HostPageMU& Host() const { return *host_; }
  ConnectionPage& Connection() const { return *connection_; }
  AttachmentPage& Attachments() const { return *attachments_; }
  StoragePageMU& Storage() const { return *storage_; }
  SecurityPage& Security() const { return *security_; }
  QTabWidget& Tabs() const { return *tabs_; }

  // Runs one session to `host` with the Security page's values and shows
  // the outcome; set by the owner, which knows the logon. Without one the
  // "Test connection" button stays disabled.
  using ConnectionTest = std::function<void(const std::string& host, const SecurityPage& security)>;
  void SetConnectionTest(ConnectionTest test);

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
  SecurityPage* security_;
  ConnectionTest test_;
  int shown_ = 0;  // the page current before a change of tab
};

}  // namespace corvane::config
