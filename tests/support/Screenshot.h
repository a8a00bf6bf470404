#pragma once

#include <QDir>
#include <QString>

class QWidget;

namespace corvane::test {

// Renders `widget` as it is laid out now (after the pending events) into
// the PNG file `name` in `dir`, and says on stdout whether it was written.
bool SaveScreenshot(QWidget& widget, const QDir& dir, const QString& name);

}  // namespace corvane::test
