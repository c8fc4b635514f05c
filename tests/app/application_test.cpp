/*
 * Checks the running application's names and quit setting, then the French texts Qt gives a
 * message box's buttons, all on a KvzApplication that must exist before the tests start.
 */
#include "app/application.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLocale>
#include <QMessageBox>

#include "ui/application_title.h"

namespace kvz::app {
namespace {

KvzApplication& application() {
  // The cast is unchecked, so the running instance has to be a KvzApplication and not a plain
  // QCoreApplication.
  return *static_cast<KvzApplication*>(QCoreApplication::instance());
}

TEST(Application, IsNamedWithTheTitleAndEndsOnlyThroughItsOwnStopPaths) {
  EXPECT_EQ(QCoreApplication::applicationName(), QStringLiteral("Orvatel KVZ"));
  EXPECT_EQ(ui::kApplicationTitle, QStringLiteral("Orvatel KVZ"));
  // A display name would be added to every caption by the platform.
  EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName());
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
}

TEST(Application, StandardButtonsSpeakFrenchOnAFrenchDesktop) {
  // A default-constructed QLocale copies the current default, so it has to be taken before
  // setDefault replaces that.
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
  ASSERT_TRUE(application().loadQtTranslations()) << "qt6-translations-l10n is not installed";
  QLocale::setDefault(saved);
  // Built after the load, because the button texts are looked up when the box creates its buttons.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ATTENTION"),
                  QStringLiteral("Attention, Oui pour quitter ?"),
                  QMessageBox::Yes | QMessageBox::No);
  EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Oui"));
  EXPECT_EQ(box.button(QMessageBox::No)->text(), QStringLiteral("&Non"));
}

}  // namespace
}  // namespace kvz::app
