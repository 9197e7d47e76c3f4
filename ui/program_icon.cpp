#include "ui/program_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarnel {

QImage PaintProgramIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(size / 64.0, size / 64.0);

  // Dark green tile, the colour of the progress bar.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 64, 0));
  painter.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);

  // A page with a folded corner.
  QPainterPath page;
  page.moveTo(14, 8);
  page.lineTo(40, 8);
  page.lineTo(50, 18);
  page.lineTo(50, 56);
  page.lineTo(14, 56);
  page.closeSubpath();
  painter.setBrush(QColor(250, 250, 245));
  painter.drawPath(page);
  painter.setBrush(QColor(200, 200, 190));
  QPainterPath fold;
  fold.moveTo(40, 8);
  fold.lineTo(40, 18);
  fold.lineTo(50, 18);
  fold.closeSubpath();
  painter.drawPath(fold);

  // Lines of text, one of them marked as replaced.
  painter.setBrush(QColor(120, 120, 120));
  for (int y : {24, 32, 48}) painter.drawRect(QRectF(19, y, 26, 3));
  painter.setBrush(QColor(255, 200, 0));
  painter.drawRect(QRectF(17, 38, 30, 6));
  painter.setBrush(QColor(200, 40, 20));
  painter.drawRect(QRectF(21, 40, 12, 2));

  // An arrow sweeping over the page: many files at once.
  painter.setPen(QPen(QColor(255, 140, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawArc(QRectF(30, 30, 26, 26), 200 * 16, 160 * 16);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 140, 0));
  QPainterPath head;
  head.moveTo(60, 38);
  head.lineTo(52, 40);
  head.lineTo(58, 47);
  head.closeSubpath();
  painter.drawPath(head);
  painter.end();
  return image;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(PaintProgramIcon(size)));
  return icon;
}

}  // namespace tarnel
