#include "ui/help_dialog.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/application_title.h"

namespace kvz::ui {
namespace {

QRect screenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// Line ends as the label shows them: a CR LF is one line break, so is a bare LF.
QString displayText(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

HelpDialog::HelpDialog(const QString& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(kApplicationTitle);
  label_ = new QLabel(displayText(text), this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  label_->setMaximumWidth(screenGeometry().width() / 2);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(QStringLiteral("OK"));
  ok->setDefault(true);  // Enter; QDialog already closes on Esc
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void HelpDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QRect frame = frameGeometry();
  frame.moveCenter(screenGeometry().center());
  move(frame.topLeft());
}

}  // namespace kvz::ui
