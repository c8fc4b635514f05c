#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kvz::lab {

// The lab as run-in-lab.sh describes it to the tests it starts inside the program namespace.
struct LabEnvironment {
  std::string host;            // the responder's address
  std::string otherHost;       // a second address of the test host, which never answers echoes
  std::string link;            // the program namespace's end of the lab link
  std::string controlFile;     // the responder's mode
  std::string dnsControlFile;  // the name service's mode
  std::string responderLog;    // one line per echo request the responder saw
  int replyDelayMs = 0;        // the responder's usual delay
  int dnsDelayMs = 0;          // how late the slow name is answered
  std::string fastName, slowName, neverName, missingName, hostsFileName;

  // Empty when the variables are absent (the test is not running in the lab).
  static bool load(LabEnvironment& lab);
};

// Why this process must not send real echoes here, or empty when it is in a lab namespace:
// no default route, an unreachable route around the lab host, and the lab host inside
// 10.0.0.0/8 or 172.16.0.0/12.
std::string notALabReason(const LabEnvironment& lab);

// Switches the responder (for example "reply 20", "drop", "wrong-id 20").
void setResponderMode(const LabEnvironment& lab, const std::string& mode);

// Makes the lab's name service work ("relay") or fail ("nxdomain", "servfail", "silent").
void setNameServiceMode(const LabEnvironment& lab, const std::string& mode);

// Brings the program namespace's end of the link down or up again; bringing it up waits until
// the carrier and the route to the host are back.
void setLinkUp(const LabEnvironment& lab, bool up);

// The responder log's last line, or empty.
std::string lastResponderLogLine(const LabEnvironment& lab);

// The address in network byte order.
std::uint32_t addressOf(const std::string& dotted);

// Processes the Qt event loop until the predicate holds or the time is up; true when it held.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs);

// Processes the Qt event loop for the given time.
void processEventsFor(int milliseconds);

std::int64_t steadyMs();

}  // namespace kvz::lab
