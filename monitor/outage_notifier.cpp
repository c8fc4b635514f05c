/*
 * Follows one outage at a time: connectionLost opens it and starts the timer, the timer or a
 * failed outcome announces it once it is long enough, and connectionBack closes it.
 */
#include "monitor/outage_notifier.h"

#include "monitor/event_lines.h"
#include "monitor/monitor_state.h"

namespace kvz::monitor {

OutageNotifier::OutageNotifier(platform::DesktopNotifications& notifications,
                               const platform::Clock& clock, int checkIntervalMs)
    : notifications_(notifications), clock_(clock) {
  lengthCheck_.setInterval(checkIntervalMs);
  QObject::connect(&lengthCheck_, &QTimer::timeout, [this] { checkOutageLength(); });
}

void OutageNotifier::echoJudged(bool connected, std::uint32_t) {
  // The outcome that finds the loss arrives here before connectionLost, while lost_ is still
  // false, so it shows nothing.
  if (!connected) checkOutageLength();
}

void OutageNotifier::connectionLost(platform::DateTime at) {
  lost_ = true;
  lostAt_ = at;
  lostStampMs_ = clock_.monotonicMs();
  dropNotice_ = 0;
  lengthCheck_.start();
}

void OutageNotifier::checkOutageLength() {
  // A non-zero handle marks the drop as already shown, so later failed outcomes add no second
  // notice.
  if (!lost_ || dropNotice_ != 0) return;
  if (!exceedsTimeoutLimit(clock_.monotonicMs() - lostStampMs_)) return;
  lengthCheck_.stop();
  dropNotice_ = notifications_.show(QStringLiteral("Déconnexion"), disconnectionLine(lostAt_));
}

void OutageNotifier::connectionBack(platform::DateTime at, std::int64_t outageMs,
                                    bool internetProblem) {
  lengthCheck_.stop();
  // The evaluator's verdict decides: an outage it counts is notified even when no outcome or
  // check came between the limit and the recovery.
  if (internetProblem)
    notifications_.show(QStringLiteral("Reconnexion"),
                        reconnectionLine(at, outageMs, kInternetProblem), dropNotice_);
  lost_ = false;
  // Cleared only after show has received the handle of the notice to replace.
  dropNotice_ = 0;
}

}  // namespace kvz::monitor
