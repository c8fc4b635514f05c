#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace kvz::platform {

// SIGTERM, SIGINT and SIGHUP as an ordinary event of the main loop. The handler itself only
// writes the signal's number into a pipe (async-signal-safe); the loop reads it and emits
// received(), where any work may be done.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers. One instance at a time.
  explicit TerminationSignals(QObject* parent = nullptr);
  // Restores the default dispositions.
  ~TerminationSignals() override;

 signals:
  void received(int signalNumber);

 private:
  void readPipe();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace kvz::platform
