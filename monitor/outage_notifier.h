#pragma once

#include <QTimer>
#include <cstdint>

#include "monitor/outage_listener.h"
#include "platform/clock.h"
#include "platform/desktop_notifications.h"

namespace kvz::monitor {

// Tells the desktop about outages that count, so the user learns of a drop with the window
// hidden. An outage is only known to count (over 10 s, "Problème internet ?") once it has
// lasted that long, so the drop's notification ("Déconnexion", with the moment it began) is
// shown when the outage passes the limit, and a time-out of 10 s or less shows nothing at all.
// The recovery's notification ("Reconnexion ... Problème internet ?", with the moment and the
// length) takes the drop's place rather than piling up beside it.
class OutageNotifier final : public OutageListener {
 public:
  // checkIntervalMs: how often the outage's length is looked at between outcomes (a lookup
  // that never answers brings no outcome for as long as it lasts).
  OutageNotifier(platform::DesktopNotifications& notifications, const platform::Clock& clock,
                 int checkIntervalMs = 1000);

  void echoJudged(bool connected, std::uint32_t roundTripMs) override;
  void connectionLost(platform::DateTime at) override;
  void connectionBack(platform::DateTime at, std::int64_t outageMs, bool internetProblem) override;

  // Shows the drop's notification if the current outage has passed the limit and has none yet.
  void checkOutageLength();

 private:
  platform::DesktopNotifications& notifications_;
  const platform::Clock& clock_;
  QTimer lengthCheck_;
  bool lost_ = false;
  platform::DateTime lostAt_ = 0;
  std::int64_t lostStampMs_ = 0;  // monotonic, as the evaluator measures outages
  platform::DesktopNotifications::Handle dropNotice_ = 0;
};

}  // namespace kvz::monitor
