#pragma once

#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/icmp_echo_reply.h"
#include "platform/icmp_service.h"
#include "platform/module_loader.h"
#include "platform/name_lookup.h"
#include "platform/socket_library.h"
#include "probe/probe_platform.h"

namespace kvz::testing {

// A scriptable stand-in for the ICMP service, the socket library and the name lookup, giving a
// ProbePlatform for TPing and TICMP. Lookup answers are queued on the Qt event loop, as the
// real ones are: QCoreApplication::processEvents() delivers them.
class FakeProbePlatform {
 public:
  FakeProbePlatform();
  ~FakeProbePlatform();
  FakeProbePlatform(const FakeProbePlatform&) = delete;
  FakeProbePlatform& operator=(const FakeProbePlatform&) = delete;

  kvz::probe::ProbePlatform platform();

  // ICMP echoes, consumed in order; when the queue is empty the default outcome is used
  // (at first: a reply after 20 ms). A reply echoes the request data back, as far as the reply
  // buffer holds it; a time-out or an ICMP error writes a record with that status.
  void queueReply(std::uint32_t roundTripMs);   // one echo reply with that round-trip time
  void queueNoReply();                          // time-out: 0 replies, status 11010
  void queueIcmpError(std::uint32_t ipStatus);  // e.g. 11003: an ICMP error, 0 replies
  void setDefaultReply(std::uint32_t roundTripMs);
  void setDefaultNoReply();
  int echoesSent() const;
  std::string lastEchoDestination() const;  // dotted text; empty before the first echo

  // What the latest echo call was given.
  struct EchoCall {
    std::uint32_t destination = 0;
    std::vector<std::uint8_t> requestData;  // requestSize bytes (empty when data was null)
    std::uint16_t requestSize = 0;
    bool requestDataNull = false;
    platform::IpOptionInformation options{};
    std::uint32_t replySize = 0;
    std::uint32_t timeoutMs = 0;
  };
  const std::vector<EchoCall>& echoCalls() const;
  // Runs inside each echo call, before it answers (e.g. to look at the engine meanwhile).
  void setOnEchoCall(std::function<void()> hook);

  // Name lookups, both the non-blocking ones and the engine's blocking one.
  void setHostAddress(const std::string& name, const std::string& dotted);  // the name resolves
  void setHostError(const std::string& name, std::uint16_t socketError);    // e.g. 11001
  // Names neither resolved nor in error answer 11001 (host not found).
  void setAnswerImmediately(bool immediately);  // true (default): posted at once; false: held
  void releaseLookups();                        // post every held answer, in start order
  int lookupsStarted() const;                   // every start asked for, refused ones included
  int heldLookups() const;
  std::string lastLookupName() const;
  int blockingLookups() const;  // the engine's gethostbyname calls

  // Failures of platform calls. Each code is the error code the failing call leaves behind.
  void failSocketStartup(std::int32_t code);       // WSAStartup returns it
  void failModuleLoad(bool fail);                  // LoadLibraryA("icmp.dll") gives 0
  void removeEntryPoint(const std::string& name);  // GetProcAddress gives nothing for it
  void failIcmpCreateFile(std::int32_t code);      // IcmpCreateFile gives -1
  void failLookupStart(std::int32_t code);         // WSAAsyncGetHostByName gives 0
  void failCancel(std::int32_t code);              // WSACancelAsyncRequest gives -1

  // What is held now, to check that teardown releases everything.
  int socketStartups() const;  // WSAStartup successes not yet cleaned up
  int socketCleanups() const;  // WSACleanup calls
  int modulesLoaded() const;   // loads of "icmp.dll" not yet freed
  int icmpHandlesOpen() const;
  int answersQueued() const;  // lookup answers waiting in the event loop
  int cancelsRequested() const;
  int entryPointLookups() const;  // GetProcAddress calls

 private:
  class Sockets;
  class Icmp;
  class Modules;
  class Lookups;
  std::unique_ptr<Sockets> sockets_;
  std::unique_ptr<Icmp> icmp_;
  std::unique_ptr<Modules> modules_;
  std::unique_ptr<Lookups> lookups_;
};

}  // namespace kvz::testing
