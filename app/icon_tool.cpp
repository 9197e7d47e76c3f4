// Writes the program icon as PNG files, one per size, for the installed icon theme.
// Usage: tarnel-icon-tool OUTPUT_FOLDER SIZE...
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

#include "ui/program_icon.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER SIZE...\n", argv[0]);
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "bad size: %s\n", argv[i]);
      return 2;
    }
    const QString path = QStringLiteral("%1/tarnel-%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!tarnel::PaintProgramIcon(size).save(path, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
