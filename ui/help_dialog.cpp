#include "ui/help_dialog.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/application_title.h"
#include "ui/box_frame.h"
#include "ui/caption_hints.h"
#include "ui/centred_placement.h"

namespace kvz::ui {
namespace {

// Line ends as the label shows them: a CR LF is one line break, so is a bare LF.
QString displayText(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The widest line of the text, or half the screen when a line is wider: the width at which a
// message box wraps its text.
int wrapWidth(const QString& text, const QFontMetrics& metrics, int screenWidth) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n')))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  return std::min(widest, screenWidth / 2);
}

}  // namespace

HelpDialog::HelpDialog(const QString& text, QWidget* parent) : QDialog(parent, kBoxFrameFlags) {
  setWindowTitle(kApplicationTitle);
  const QString shown = displayText(text);
  label_ = new QLabel(shown, this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  // A label left to itself wraps well short of its maximum width; the text is given the width
  // a message box gives it.
  label_->setFixedWidth(wrapWidth(shown, label_->fontMetrics(), primaryScreenArea().width()));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(QStringLiteral("OK"));
  ok->setIcon(QIcon());  // a text button, whatever the desktop style adds
  ok->setDefault(true);  // Enter; QDialog already closes on Esc
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  new CentredPlacement(this, &primaryScreenArea);
  new CaptionHints(this);
}

}  // namespace kvz::ui
