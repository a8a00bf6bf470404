#pragma once

#include <QPixmap>

namespace corvane::setup {

// The picture at the side of every wizard page: workstations joined by the
// LAN to one machine that carries the mail out to the Internet. Drawn here
// rather than shipped as a file.
QPixmap DrawSidePicture();

}  // namespace corvane::setup
