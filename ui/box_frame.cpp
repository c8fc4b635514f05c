#include "ui/box_frame.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

#include "ui/centred_placement.h"

namespace kvz::ui {

void styleAsProgramBox(QMessageBox& box) {
  box.setWindowFlags(kBoxFrameFlags);
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  new CentredPlacement(&box, &primaryScreenArea);
}

}  // namespace kvz::ui
