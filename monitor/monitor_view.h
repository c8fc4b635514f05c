#pragma once

#include <QString>
#include <cstdint>

namespace kvz::monitor {

// The status shown on the status panel and the tray icon at once.
enum class StatusColour { Waiting, Connected, NotConnected };  // aqua, lime, red

// 0xRRGGBB: aqua 00FFFF, lime 00FF00, red FF0000.
std::uint32_t statusRgb(StatusColour colour);

// The four outage counters and their labels: Label3, Label7, Label5, Label9.
enum class Counter { Disconnections, Timeouts, Daily, Session };

// What the monitor shows. The main window implements it; tests record it.
class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void setStatusText(const QString& text) = 0;    // Edit1
  virtual void setStatusColour(StatusColour colour) = 0;  // Shape1 brush and tray icon, every call
  virtual void appendEventLine(const QString& line) = 0;  // Memo1, one line without its CR LF
  virtual void setCounterText(Counter counter, const QString& text) = 0;
  virtual void setActivityPosition(int position) = 0;  // ProgressBar1, 0..5
  virtual void beep() = 0;                             // the lost-echo beep; never when muted
};

}  // namespace kvz::monitor
