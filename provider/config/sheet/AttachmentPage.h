#pragma once

#include <cstdint>

#include "provider/config/sheet/SettingsPage.h"

class QButtonGroup;

namespace corvane::config {

// Attachments: how binary files are carried, 0 MIME or 1 UUEncode.
class AttachmentPage final : public SettingsPage {
  Q_OBJECT

 public:
  explicit AttachmentPage(QWidget* parent = nullptr);

  void Load() override;
  bool Save() override;

  std::int32_t AttachmentOptions = 1;

 private:
  QButtonGroup* coding_;
};

}  // namespace corvane::config
