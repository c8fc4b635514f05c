// A minimal X session manager (XSMP over ICE) for the whole-program tests: the desktop session's
// end as a real session manager announces it, so the program's answer can be watched.
//
// Usage: kvz_e2e_session_manager
// Prints "SESSION_MANAGER=<ids>" (for the client's environment), then one line per event:
// "registered", "save-yourself-done 1|0", "die-sent", "closed". Commands on standard input, one
// a line: "end" asks the client whether the session may end (SaveYourself with shutdown, no
// interaction, both its data and its state: a logout, where a client commits its data); "die"
// then ends it (Die). It ends when standard input closes.

#include <X11/ICE/ICEconn.h>
#include <X11/ICE/ICElib.h>
#include <X11/ICE/ICEutil.h>
#include <X11/SM/SMlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

SmsConn client = nullptr;
std::vector<IceConn> connections;

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

Status registerClient(SmsConn smsConn, SmPointer, char* previousId) {
  char* id = SmsGenerateClientID(smsConn);
  SmsRegisterClientReply(smsConn, id);
  std::free(id);
  if (previousId != nullptr) std::free(previousId);
  client = smsConn;
  say("registered");
  return 1;
}

void saveYourselfDone(SmsConn, SmPointer, Bool success) {
  std::printf("save-yourself-done %d\n", success ? 1 : 0);
  std::fflush(stdout);
}

void interactRequest(SmsConn smsConn, SmPointer, int) {
  SmsInteract(smsConn);
}
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void phase2Request(SmsConn smsConn, SmPointer) {
  SmsSaveYourselfPhase2(smsConn);
}
void closeConnection(SmsConn smsConn, SmPointer, int count, char** reasons) {
  SmFreeReasons(count, reasons);
  SmsCleanUp(smsConn);
  if (smsConn == client) client = nullptr;
  say("closed");
}
void setProperties(SmsConn, SmPointer, int count, SmProp** properties) {
  for (int i = 0; i < count; ++i) SmFreeProperty(properties[i]);
  std::free(properties);
}
void deleteProperties(SmsConn, SmPointer, int count, char** names) {
  for (int i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
}
void getProperties(SmsConn smsConn, SmPointer) {
  SmsReturnProperties(smsConn, 0, nullptr);
}

Status newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
  *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
          SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
          SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
          SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
  callbacks->register_client.callback = registerClient;
  callbacks->interact_request.callback = interactRequest;
  callbacks->interact_done.callback = interactDone;
  callbacks->save_yourself_request.callback = saveYourselfRequest;
  callbacks->save_yourself_phase2_request.callback = phase2Request;
  callbacks->save_yourself_done.callback = saveYourselfDone;
  callbacks->close_connection.callback = closeConnection;
  callbacks->set_properties.callback = setProperties;
  callbacks->delete_properties.callback = deleteProperties;
  callbacks->get_properties.callback = getProperties;
  return 1;
}

// No ICE authority file is used: every local client is accepted.
Bool acceptAnyHost(char*) {
  return True;
}

}  // namespace

int main() {
  // A client that goes away is an ordinary event here: ICE's default handler would exit.
  IceSetIOErrorHandler([](IceConn) {});
  char error[256] = {};
  if (!SmsInitialize("kvz-e2e", "1", newClient, nullptr, acceptAnyHost, sizeof error, error)) {
    std::fprintf(stderr, "SmsInitialize: %s\n", error);
    return 1;
  }
  int listenCount = 0;
  IceListenObj* listeners = nullptr;
  if (!IceListenForConnections(&listenCount, &listeners, sizeof error, error)) {
    std::fprintf(stderr, "IceListenForConnections: %s\n", error);
    return 1;
  }
  for (int i = 0; i < listenCount; ++i) IceSetHostBasedAuthProc(listeners[i], acceptAnyHost);
  char* ids = IceComposeNetworkIdList(listenCount, listeners);
  std::printf("SESSION_MANAGER=%s\n", ids);
  std::fflush(stdout);
  std::free(ids);

  std::string input;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({STDIN_FILENO, POLLIN, 0});
    for (int i = 0; i < listenCount; ++i)
      fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
    for (IceConn connection : connections)
      fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;

    if (fds[0].revents != 0) {
      char buffer[256];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got <= 0) break;
      input.append(buffer, std::size_t(got));
      for (std::size_t end; (end = input.find('\n')) != std::string::npos;) {
        const std::string command = input.substr(0, end);
        input.erase(0, end + 1);
        if (client == nullptr) continue;
        if (command == "end") {
          SmsSaveYourself(client, SmSaveBoth, True, SmInteractStyleNone, False);
        } else if (command == "die") {
          SmsDie(client);
          say("die-sent");
        }
      }
    }
    for (int i = 0; i < listenCount; ++i) {
      if (fds[1 + i].revents == 0) continue;
      IceAcceptStatus status;
      IceConn connection = IceAcceptConnection(listeners[i], &status);
      if (connection == nullptr) continue;
      IceConnectStatus state;
      while ((state = IceConnectionStatus(connection)) == IceConnectPending) {
        if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError) break;
      }
      if (state == IceConnectAccepted) {
        connections.push_back(connection);
      } else {
        IceCloseConnection(connection);
      }
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (fds[1 + listenCount + i].revents == 0) continue;
      if (IceProcessMessages(connections[i], nullptr, nullptr) == IceProcessMessagesIOError) {
        IceSetShutdownNegotiation(connections[i], False);
        IceCloseConnection(connections[i]);
        connections.erase(connections.begin() + std::ptrdiff_t(i));
        if (client != nullptr) say("closed");
        client = nullptr;
        break;
      }
    }
  }
  IceFreeListenObjs(listenCount, listeners);
  return 0;
}
