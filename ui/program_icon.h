// The program's icon, painted rather than loaded, so that the window, the version dialog
// and the installed icon file all come from one drawing.
#pragma once

#include <QIcon>
#include <QImage>

namespace tarnel {

// A square image of the icon at the given size (no text, so no fonts are needed).
QImage PaintProgramIcon(int size);
// The icon at the usual window sizes.
QIcon ProgramIcon();

}  // namespace tarnel
