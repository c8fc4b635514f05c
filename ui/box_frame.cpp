#include "ui/box_frame.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>

#include "ui/caption_hints.h"
#include "ui/centred_placement.h"

namespace kvz::ui {

namespace {

// A box without an icon keeps the icon's column in its grid, and the spacing after it: the text
// sits off to the right. It is given the whole width instead, centred, so that its margins
// are even whichever is wider, the text or the row of buttons.
void centreTextWithoutIcon(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (grid == nullptr || text == nullptr) return;
  const int index = grid->indexOf(text);
  if (index < 0) return;
  int row = 0, column = 0, rows = 0, columns = 0;
  grid->getItemPosition(index, &row, &column, &rows, &columns);
  grid->removeWidget(text);
  grid->addWidget(text, row, 0, rows, column + columns);
  text->setAlignment(Qt::AlignCenter);
}

}  // namespace

void styleAsProgramBox(QMessageBox& box) {
  box.setWindowFlags(kBoxFrameFlags);
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  if (box.icon() == QMessageBox::NoIcon) centreTextWithoutIcon(box);
  new CentredPlacement(&box, &primaryScreenArea);
  new CaptionHints(&box);
}

}  // namespace kvz::ui
