#include "web/web_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <algorithm>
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

// Everything below runs on the server's thread. The sockets are the system's own, watched by
// Qt Core's event loop: QtNetwork's sockets would bring their library and, with it, Kerberos,
// libproxy and brotli into the daemon's memory, for nothing this server uses.
class WebServer::Worker : public QObject {
 public:
  Worker(int fd, Handler handler, Limits limits)
      : fd_(fd), handler_(std::move(handler)), limits_(limits) {}

  void start() {
    setNonBlocking(fd_);
    listener_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    connect(listener_, &QSocketNotifier::activated, this, [this] { accept(); });
  }

  void stop() {
    while (!connections_.empty()) close(connections_.begin());
    delete listener_;
    listener_ = nullptr;
    ::close(fd_);
  }

 private:
  enum class Stage {
    Request,    // its head is being received
    Answering,  // the answer is being sent
    Closing,    // answered; waiting for the client to close its side
  };
  struct Connection {
    int fd = -1;
    QSocketNotifier* readable = nullptr;  // both notifiers and the timer are children of
    QSocketNotifier* writable = nullptr;  // the worker, deleted later
    QTimer* deadline = nullptr;
    QByteArray received;
    QByteArray head;     // the status line and headers
    QByteArray body;     // shared with the handler's answer, not copied
    qsizetype sent = 0;  // of the head, then of the body
    std::shared_ptr<const BodyFile> bodyFile;
    off_t fileSent = 0;
    Stage stage = Stage::Request;
  };
  using Connections = std::list<Connection>;

  static void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

  void accept() {
    for (;;) {
      const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: the listener waits for a connection to close rather than being
        // told again at once, for ever.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          listener_->setEnabled(false);
        return;
      }
      if (int(connections_.size()) >= limits_.maxConnections) dropOldestWaiting();
      connections_.push_back(Connection{});
      const auto it = std::prev(connections_.end());
      it->fd = fd;
      it->readable = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
      it->writable = new QSocketNotifier(qintptr(fd), QSocketNotifier::Write, this);
      it->writable->setEnabled(false);
      it->deadline = new QTimer(this);
      it->deadline->setSingleShot(true);
      connect(it->readable, &QSocketNotifier::activated, this, [this, it] { read(it); });
      connect(it->writable, &QSocketNotifier::activated, this, [this, it] { write(it); });
      connect(it->deadline, &QTimer::timeout, this, [this, it] { timedOut(it); });
      it->deadline->start(limits_.requestTime);
    }
  }

  void dropOldestWaiting() {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->stage == Stage::Request) {
        close(it);
        return;
      }
    }
    // All of them are taking answers: the oldest goes.
    if (!connections_.empty()) close(connections_.begin());
  }

  void read(Connections::iterator it) {
    char buffer[4096];
    if (it->stage != Stage::Request) {
      // Nothing more is read once the request is in (no body is accepted): it is discarded
      // until the client closes.
      ssize_t n = 0;
      while ((n = ::recv(it->fd, buffer, sizeof buffer, 0)) > 0) {
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) close(it);
      return;
    }
    const qsizetype room = kMaxHeadBytes + 1 - it->received.size();
    const ssize_t n =
        ::recv(it->fd, buffer, std::size_t(std::min<qsizetype>(room, sizeof buffer)), 0);
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) close(it);
      return;
    }
    if (n == 0) {
      close(it);
      return;
    }
    it->received.append(buffer, n);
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
    it->stage = Stage::Answering;
    it->received.clear();
    it->received.squeeze();
    it->deadline->start(limits_.answerTime);
    it->head = serializeHead(response);
    if (!head) {
      it->body = response.body;
      it->bodyFile = response.bodyFile;
    }
    write(it);
  }

  void write(Connections::iterator it) {
    while (it->sent < it->head.size() + it->body.size()) {
      const bool inHead = it->sent < it->head.size();
      const QByteArray& piece = inHead ? it->head : it->body;
      const qsizetype offset = inHead ? it->sent : it->sent - it->head.size();
      const ssize_t n = ::send(it->fd, piece.constData() + offset,
                               std::size_t(piece.size() - offset), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
          it->writable->setEnabled(true);
          return;
        }
        close(it);
        return;
      }
      it->sent += n;
    }
    // A body in a file goes from the file to the socket without passing through this
    // program's memory.
    while (it->bodyFile && it->fileSent < it->bodyFile->size()) {
      const ssize_t n =
          ::sendfile(it->fd, it->bodyFile->descriptor(), &it->fileSent,
                     std::size_t(std::min<qint64>(it->bodyFile->size() - it->fileSent, 1 << 20)));
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        it->writable->setEnabled(true);
        return;
      }
      // An error, or the file ended before its length: the client sees a body cut short.
      if (n <= 0) {
        close(it);
        return;
      }
    }
    // All sent: the end is told with a FIN, and the connection is closed when the client has
    // closed its side too (or the answer's time is out), so that nothing it still sends makes
    // the system reset the connection before the answer's last bytes are read.
    it->writable->setEnabled(false);
    it->head = QByteArray();
    it->body = QByteArray();
    it->sent = 0;
    it->bodyFile.reset();
    it->stage = Stage::Closing;
    ::shutdown(it->fd, SHUT_WR);
  }

  void timedOut(Connections::iterator it) {
    // A request begun and not finished is told why; a connection that asked nothing (a
    // browser's spare one) is closed without a word, and so is an answer not taken in time.
    if (it->stage == Stage::Request && !it->received.isEmpty()) {
      answer(it,
             HttpResponse::error(408, QStringLiteral("requête incomplète dans le temps imparti")),
             false);
      return;
    }
    close(it);
  }

  // The notifiers are disabled at once (a descriptor number may be given again by the next
  // accept) and deleted later: close may be called from one of their own signals.
  void close(Connections::iterator it) {
    it->readable->setEnabled(false);
    it->writable->setEnabled(false);
    it->deadline->stop();
    it->readable->disconnect();
    it->writable->disconnect();
    it->deadline->disconnect();
    it->readable->deleteLater();
    it->writable->deleteLater();
    it->deadline->deleteLater();
    ::close(it->fd);
    connections_.erase(it);
    if (listener_ != nullptr) listener_->setEnabled(true);
  }

  int fd_;
  Handler handler_;
  Limits limits_;
  QSocketNotifier* listener_ = nullptr;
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
