// A rectangle outline: a solid one-pixel border, transparent inside, and
// no part in mouse or key handling.
#pragma once

#include <QColor>
#include <QWidget>

namespace tamrel::panel {

class ShapeOutline final : public QWidget {
  Q_OBJECT

 public:
  ShapeOutline(QColor borderColor, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor borderColor_;
};

}  // namespace tamrel::panel
