/*
 * Surrounds each window test with a private environment: SetUp redirects the process-wide state
 * (working directory, configuration folder, locale, error reporter) and TearDown puts it back. In
 * between, a test calls makeWindow, then drives the stopped timer by hand with tick and
 * deliverMessages.
 */
#include "tests/ui/window_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>
#include <clocale>

namespace kvz::ui::testing {

void WindowTest::SetUp() {
  ASSERT_TRUE(workDir_.isValid());
  savedDir_ = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(workDir_.path()));
  // The user's configuration (the autostart entry) lives in the test's folder, never in the
  // real home.
  savedConfigHome_ = qgetenv("XDG_CONFIG_HOME");
  qputenv("XDG_CONFIG_HOME", workDir_.filePath(QStringLiteral("config")).toLocal8Bit());
  // Copied into a string because a later setlocale may overwrite the returned buffer.
  savedLocale_ = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "fr_FR.UTF-8"), nullptr) << "fr_FR.UTF-8 is not generated";
  previousReporter_ = setErrorReporter([this](const QString& message) { errors_ << message; });
}

void WindowTest::TearDown() {
  // The window goes first, while the folder, locale and reporter it ran with are still in place.
  form_.reset();
  setErrorReporter(previousReporter_);
  std::setlocale(LC_ALL, savedLocale_.c_str());
  QDir::setCurrent(savedDir_);
  // A null value means the variable was unset, which differs from set but empty.
  if (savedConfigHome_.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", savedConfigHome_);
}

void WindowTest::makeWindow() {
  form_ = std::make_unique<TForm1>(clock_, probe_.platform(), opener_, beeper_, dialogs_);
  form_->Timer1->stop();
  QObject::connect(form_.get(), &TForm1::quitRequested, [this] { ++quitRequests_; });
}

void WindowTest::tick() {
  runGuarded([this] { form_->Timer1Timer(); });
}

void WindowTest::deliverMessages() {
  QCoreApplication::processEvents();
}

QString WindowTest::logPath() const {
  return workDir_.filePath(QStringLiteral("kvz.log"));
}

QByteArray WindowTest::logBytes() const {
  QFile file(logPath());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray expectedLine(const char* prefixCp1252, const char* date, const char* time) {
  // The blank after \xe0 also ends the hex escape.
  return QByteArray(prefixCp1252) + date + " \xe0 " + time + "\r\n";
}

}  // namespace kvz::ui::testing
