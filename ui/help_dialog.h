#pragma once

#include <QDialog>
#include <QString>

class QLabel;

namespace kvz::ui {

// The help box: the text word-wrapped to at most half the screen's width, no icon, one OK
// button (Enter and Esc close it too), captioned with the application title, centred on the
// screen.
class HelpDialog : public QDialog {
 public:
  explicit HelpDialog(const QString& text, QWidget* parent = nullptr);

  QLabel* textLabel() const { return label_; }

 private:
  QLabel* label_;
};

}  // namespace kvz::ui
