#include "web/web_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>

namespace kvz::web {
namespace {

struct ListenAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
};

std::optional<ListenAddress> parseListen(const std::string& listen) {
  const std::size_t colon = listen.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  std::string host = listen.substr(0, colon);
  const int port = std::atoi(listen.c_str() + colon + 1);
  const bool v6 = host.size() > 2 && host.front() == '[';
  if (v6) host = host.substr(1, host.size() - 2);
  ListenAddress parsed;
  if (v6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&parsed.address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) != 1) return std::nullopt;
    parsed.length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&parsed.address);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(std::uint16_t(port));
    if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) != 1) return std::nullopt;
    parsed.length = sizeof *in4;
  }
  return parsed;
}

// Bound and listening, or the kernel's reason: EADDRINUSE for a port taken, EADDRNOTAVAIL for
// an address that is not this host's, EACCES for a port below 1024.
int openListener(const std::string& listen, int& port) {
  const auto parsed = parseListen(listen);
  if (!parsed) throw ListenError("not an address");
  const int fd = ::socket(parsed->address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw ListenError(std::strerror(errno));
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (parsed->address.ss_family == AF_INET6)
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&parsed->address), parsed->length) != 0 ||
      ::listen(fd, SOMAXCONN) != 0) {
    const int error = errno;
    ::close(fd);
    throw ListenError(std::strerror(error));
  }
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
  port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  return fd;
}

}  // namespace

bool isLoopbackListen(const std::string& listen) {
  const auto parsed = parseListen(listen);
  if (!parsed) return false;
  if (parsed->address.ss_family == AF_INET6)
    return IN6_IS_ADDR_LOOPBACK(
        &reinterpret_cast<const sockaddr_in6*>(&parsed->address)->sin6_addr);
  return (ntohl(reinterpret_cast<const sockaddr_in*>(&parsed->address)->sin_addr.s_addr) >> 24) ==
         127;
}

// Everything below runs on the server's thread.
class WebServer::Worker : public QObject {
 public:
  Worker(int fd, Handler handler, Limits limits)
      : fd_(fd), handler_(std::move(handler)), limits_(limits) {}

  void start() {
    server_ = new QTcpServer(this);
    server_->setMaxPendingConnections(limits_.maxConnections);
    server_->setSocketDescriptor(fd_);
    connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
  }

  void stop() {
    while (!connections_.empty()) close(connections_.begin());
    delete server_;
    server_ = nullptr;
  }

 private:
  struct Connection {
    QTcpSocket* socket = nullptr;  // owned by the worker, deleted later
    QTimer* deadline = nullptr;    // a child of the socket
    QByteArray received;
    bool answering = false;
  };
  using Connections = std::list<Connection>;

  void accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      if (int(connections_.size()) >= limits_.maxConnections) dropOldestWaiting();
      socket->setParent(this);
      connections_.push_back(Connection{socket, new QTimer(socket), {}, false});
      const auto it = std::prev(connections_.end());
      it->deadline->setSingleShot(true);
      connect(it->deadline, &QTimer::timeout, socket, [this, it] { timedOut(it); });
      it->deadline->start(limits_.requestTime);
      connect(socket, &QTcpSocket::readyRead, socket, [this, it] { read(it); });
      connect(socket, &QTcpSocket::bytesWritten, socket, [this, it] {
        if (it->answering && it->socket->bytesToWrite() == 0) it->socket->disconnectFromHost();
      });
      connect(socket, &QTcpSocket::disconnected, socket, [this, it] { close(it); });
    }
  }

  void dropOldestWaiting() {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (!it->answering) {
        close(it);
        return;
      }
    }
    // All of them are taking answers: the oldest goes.
    if (!connections_.empty()) close(connections_.begin());
  }

  void read(Connections::iterator it) {
    if (it->answering) {
      // Nothing more is read once the request is in (no body is accepted).
      it->socket->readAll();
      return;
    }
    it->received += it->socket->read(kMaxHeadBytes + 1 - it->received.size());
    const auto parsed = parseRequestHead(it->received);
    if (std::holds_alternative<HeadIncomplete>(parsed)) return;
    if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) {
      answer(it, HttpResponse::error(refusal->status, refusal->message), false);
      return;
    }
    const auto& request = std::get<HttpRequest>(parsed);
    HttpResponse response;
    try {
      response = handler_(request);
    } catch (const std::exception& error) {
      response = HttpResponse::error(500, QString::fromUtf8(error.what()));
    }
    answer(it, response, request.head);
  }

  void answer(Connections::iterator it, const HttpResponse& response, bool head) {
    it->answering = true;
    it->received.clear();
    it->deadline->start(limits_.answerTime);
    it->socket->write(serialize(response, head));
  }

  void timedOut(Connections::iterator it) {
    // A request begun and not finished is told why; a connection that asked nothing (a
    // browser's spare one) is closed without a word, and so is an answer not taken in time.
    if (!it->answering && !it->received.isEmpty()) {
      answer(it,
             HttpResponse::error(408, QStringLiteral("requête incomplète dans le temps imparti")),
             false);
      return;
    }
    close(it);
  }

  // Forgets the connection before closing it: closing may report the disconnection at once.
  void close(Connections::iterator it) {
    QTcpSocket* socket = it->socket;
    QTimer* deadline = it->deadline;
    connections_.erase(it);
    deadline->stop();
    deadline->disconnect();
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
  }

  int fd_;
  Handler handler_;
  Limits limits_;
  QTcpServer* server_ = nullptr;
  Connections connections_;
};

WebServer::WebServer(const std::string& listen, Handler handler, Limits limits) {
  const int fd = openListener(listen, port_);
  thread_ = std::make_unique<QThread>();
  thread_->setObjectName(QStringLiteral("kvz-web"));
  worker_ = new Worker(fd, std::move(handler), limits);
  worker_->moveToThread(thread_.get());
  thread_->start();
  QMetaObject::invokeMethod(
      worker_, [this] { worker_->start(); }, Qt::BlockingQueuedConnection);
}

WebServer::~WebServer() {
  QMetaObject::invokeMethod(
      worker_,
      [this] {
        worker_->stop();
        delete worker_;
      },
      Qt::BlockingQueuedConnection);
  thread_->quit();
  thread_->wait();
}

}  // namespace kvz::web
