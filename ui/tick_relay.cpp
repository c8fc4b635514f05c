#include "ui/tick_relay.h"

#include <QMetaObject>
#include <QTimer>
#include <utility>

#include "ui/handler_guard.h"

namespace kvz::ui {

TickRelay::TickRelay(QTimer& timer, std::function<void()> handler)
    : QObject(&timer), handler_(std::move(handler)) {
  connect(&timer, &QTimer::timeout, this, &TickRelay::postTick);
}

void TickRelay::postTick() {
  if (tickWaiting_) return;
  tickWaiting_ = true;
  // Posted with this object as context: a relay destroyed meanwhile runs nothing.
  QMetaObject::invokeMethod(this, &TickRelay::runTick, Qt::QueuedConnection);
}

void TickRelay::runTick() {
  // Cleared before the handler runs: a timeout during it (in a box's loop, or in the tick's
  // own pending-message step) posts the next tick.
  tickWaiting_ = false;
  runGuarded(handler_);
}

}  // namespace kvz::ui
