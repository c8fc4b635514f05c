#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "web/http_request.h"
#include "web/http_response.h"

class QThread;

namespace kvz::web {

// The listener could not be opened (the port is taken, the address is not this host's).
class ListenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An HTTP/1.1 server for read-only requests (GET and HEAD), on a thread of its own with one
// event loop, so that clients that never finish their request, or read their answer a byte at
// a time, hold no thread: each connection has a time to send its request and a time to take
// its answer, and past the most connections held at once, the oldest still sending its request
// is dropped for the newcomer. One answer per connection (Connection: close).
class WebServer {
 public:
  struct Limits {
    std::chrono::milliseconds requestTime{10'000};  // from the connection to the end of the head
    std::chrono::milliseconds answerTime{30'000};   // for the answer to be taken
    int maxConnections = 512;
  };
  // Called on the server's thread for each accepted request.
  using Handler = std::function<HttpResponse(const HttpRequest& request)>;

  // listen is "ADDR:PORT" (IPv4) or "[ADDR]:PORT" (IPv6); port 0 takes a free one. The socket
  // is bound here, so a failure is the caller's: ListenError with the system's reason.
  WebServer(const std::string& listen, Handler handler, Limits limits);
  WebServer(const std::string& listen, Handler handler) : WebServer(listen, handler, Limits{}) {}
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  int port() const { return port_; }

 private:
  class Worker;
  int port_ = 0;
  std::unique_ptr<QThread> thread_;
  Worker* worker_ = nullptr;  // lives on thread_
};

// Whether a listen address ("ADDR:PORT") is one of the loopback addresses.
bool isLoopbackListen(const std::string& listen);

}  // namespace kvz::web
