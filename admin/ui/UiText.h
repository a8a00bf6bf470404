#pragma once

#include <QString>

#include <string>
#include <string_view>

#include "platform/strings/Strings.h"

namespace corvane::admin {

// Text number `id` of the string table, for a widget.
inline QString UiText(int id) {
  const std::string_view text = strings::Text(id);
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString ToQString(const std::string& text) { return QString::fromStdString(text); }
inline std::string ToStdString(const QString& text) { return text.toStdString(); }

}  // namespace corvane::admin
