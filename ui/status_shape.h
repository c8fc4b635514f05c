#pragma once

#include <QColor>
#include <QWidget>

namespace kvz::ui {

// The status panel: a rounded rectangle whose corners are drawn with a 17 x 17 ellipse (a
// quarter of the shorter side), a 1-pixel medium grey pen and a solid brush of the status
// colour. Repainted when the brush colour changes.
class TShape : public QWidget {
 public:
  explicit TShape(QWidget* parent);

  QColor brushColor() const { return brush_; }
  void setBrushColor(const QColor& colour);

  static constexpr QColor kPenColour{160, 160, 164};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor brush_ = Qt::white;
};

}  // namespace kvz::ui
