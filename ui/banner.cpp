#include "ui/banner.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace orv::ui {

namespace {

const QColor kDeepBlue(0x12, 0x3a, 0x6b);
const QColor kLightBlue(0x4f, 0x8f, 0xc9);
const QColor kAmber(0xf2, 0xb1, 0x34);

// A conference table seen from above: a row of seats with microphones round
// a central unit, the system the program serves.
void DrawSeats(QPainter& painter, const QRectF& area) {
  const int seats = 5;
  const qreal step = area.width() / seats;
  painter.setPen(QPen(Qt::white, 1.5));
  for (int i = 0; i < seats; ++i) {
    const QPointF base(area.left() + step * (i + 0.5), area.bottom() - area.height() * 0.25);
    painter.setBrush(Qt::white);
    painter.drawEllipse(base, area.height() * 0.12, area.height() * 0.12);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(base, base + QPointF(step * 0.15, -area.height() * 0.45));
    painter.setBrush(kAmber);
    painter.drawEllipse(base + QPointF(step * 0.15, -area.height() * 0.45), 2.5, 2.5);
  }
}

}  // namespace

QPixmap MakeBanner(QSize size) {
  QPixmap pixmap(size);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, size.width(), size.height());
  sky.setColorAt(0, kDeepBlue);
  sky.setColorAt(1, kLightBlue);
  painter.fillRect(pixmap.rect(), sky);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setPixelSize(qMax(10, size.height() * 2 / 5));
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  const QRectF text(size.height() * 0.3, 0, size.width() * 0.6, size.height());
  painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Orvena"));

  DrawSeats(painter, QRectF(size.width() * 0.55, size.height() * 0.1, size.width() * 0.42,
                            size.height() * 0.85));
  return pixmap;
}

QPixmap MakeProgramPicture(QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF chip = QRectF(pixmap.rect())
                          .adjusted(size.width() * 0.2, size.height() * 0.15, -size.width() * 0.2,
                                    -size.height() * 0.15);
  // Pins of a chip, the unit's processor, with a download arrow over it.
  painter.setPen(QPen(Qt::darkGray, 2));
  for (int i = 0; i < 5; ++i) {
    const qreal y = chip.top() + chip.height() * (i + 0.5) / 5;
    painter.drawLine(QPointF(chip.left() - 6, y), QPointF(chip.left(), y));
    painter.drawLine(QPointF(chip.right(), y), QPointF(chip.right() + 6, y));
  }
  painter.setBrush(kDeepBlue);
  painter.setPen(Qt::NoPen);
  painter.drawRoundedRect(chip, 4, 4);
  QPainterPath arrow;
  const QPointF c = chip.center();
  const qreal h = chip.height() * 0.3;
  arrow.moveTo(c + QPointF(-h * 0.35, -h));
  arrow.lineTo(c + QPointF(h * 0.35, -h));
  arrow.lineTo(c + QPointF(h * 0.35, 0));
  arrow.lineTo(c + QPointF(h * 0.8, 0));
  arrow.lineTo(c + QPointF(0, h));
  arrow.lineTo(c + QPointF(-h * 0.8, 0));
  arrow.lineTo(c + QPointF(-h * 0.35, 0));
  arrow.closeSubpath();
  painter.setBrush(kAmber);
  painter.drawPath(arrow);
  return pixmap;
}

}  // namespace orv::ui
