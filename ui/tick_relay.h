#pragma once

#include <QObject>
#include <functional>

class QTimer;

namespace kvz::ui {

// Runs a timer's handler from the event queue instead of from inside the timer's own
// activation, so that monitoring never pauses while a box or dialog is open.
//
// Qt does not activate a timer again while a slot of its current activation is still running
// (the dispatcher marks the timer busy until the slot returns). A modal box or dialog opened
// inside that slot, directly or by a click delivered in the tick's pending-message step, would
// therefore stop every later tick until it closed. Here the timeout only posts the tick and
// returns at once: the timer stays free, the open box's own loop keeps activating it, and each
// timeout posts the next tick, which that loop runs in turn (nested inside the handler that
// opened the box, as ticks always could be).
//
// A timer that falls due several times while the thread is busy is activated once afterwards
// (Qt does not queue missed intervals), and a timeout that comes while a posted tick is still
// waiting adds nothing: a tick that falls due while a handler runs is delivered once
// afterwards, never queued twice.
class TickRelay : public QObject {
 public:
  // Becomes a child of timer. Whatever escapes the handler is reported as any handler's error.
  TickRelay(QTimer& timer, std::function<void()> handler);

  // A tick has been posted and not yet run.
  bool tickWaiting() const { return tickWaiting_; }

 private:
  void postTick();
  void runTick();

  std::function<void()> handler_;
  bool tickWaiting_ = false;
};

}  // namespace kvz::ui
