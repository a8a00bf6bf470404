#pragma once

#include <cstdint>

#include "provider/config/sheet/SettingsPage.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace corvane::config {

inline constexpr int kMaxConnectFreq = 1440;  // minutes: a day

// Connection: when to connect (every message, every N minutes, at the mail
// client's shutdown), and when to hang up.
class ConnectionPage final : public SettingsPage {
  Q_OBJECT

 public:
  explicit ConnectionPage(QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  std::int32_t ConnectOption = 0;
  std::int32_t ConnectFreq = 30;
  bool ConnectAtStartup = true;
  std::int32_t HangUpMinutes = 2;
  bool PromptBeforeDisconnect = true;
  bool AutoDisconnect = false;
  bool SilentConnection = false;

 private:
  void EnableEdits();

  QButtonGroup* option_;
  QLineEdit* frequency_;
  QCheckBox* atStartup_;
  QCheckBox* autoDisconnect_;
  QLineEdit* hangUp_;
  QWidget* frequencySpin_;
  QWidget* hangUpSpin_;
  QCheckBox* prompt_;
  QCheckBox* silent_;
};

}  // namespace corvane::config
