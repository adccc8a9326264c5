#include "panel/linux/shape_outline.h"

#include <QPainter>
#include <QPen>

namespace tamrel::panel {

ShapeOutline::ShapeOutline(QColor borderColor, QWidget* parent)
    : QWidget(parent), borderColor_(borderColor) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void ShapeOutline::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(QPen(borderColor_, 1));
  painter.setBrush(Qt::NoBrush);
  // A pen of width 1 covers one pixel to the right of and below the
  // rectangle's edge, so the rectangle is drawn one short each way.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace tamrel::panel
