#pragma once

#include <Qt>

class QMessageBox;

namespace kvz::ui {

// The frame of the program's boxes (the question, the help, the error box): a caption with the
// title and the close function (Esc, Alt+F4), without window menu, minimise or maximise.
inline constexpr Qt::WindowFlags kBoxFrameFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;

// Gives a message box the look of the program's boxes: text buttons without the icons some
// desktop styles add, even margins around the text of a box without an icon, and the box
// centred on the screen, frame included, when it opens.
void styleAsProgramBox(QMessageBox& box);

}  // namespace kvz::ui
