/*
 * Saves a widget's current rendering into a file in the given folder, printing and returning
 * whether it was written.
 */
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>

#include <cstdio>

namespace corvane::test {

bool SaveScreenshot(QWidget& widget, const QDir& dir, const QString& name) {
  QApplication::processEvents();
  const QString path = dir.filePath(name);
  // QPixmap::save picks the image format from the name's suffix.
  const bool saved = widget.grab().save(path);
  std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
  return saved;
}

}  // namespace corvane::test
