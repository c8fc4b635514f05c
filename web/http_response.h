#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvz::web {

// A body that stays in a file, open, rather than in memory: a download the report's writers
// made in a file is sent from it as the client takes it, so that a year's JSON (10 MB) is never
// held whole, let alone twice (read, then put after the head).
class BodyFile {
 public:
  // The file opened for reading, or null when it cannot be (errno tells why). The file may be
  // removed afterwards: it is read through its descriptor.
  static std::shared_ptr<const BodyFile> open(const std::string& path);
  ~BodyFile();
  BodyFile(const BodyFile&) = delete;
  BodyFile& operator=(const BodyFile&) = delete;

  int descriptor() const { return fd_; }
  qint64 size() const { return size_; }

 private:
  BodyFile(int fd, qint64 size) : fd_(fd), size_(size) {}
  int fd_;
  qint64 size_;
};

// One answer of the page's server. Every answer carries the same safety headers: a
// Content-Security-Policy allowing only the page's own files (no inline script, nothing from
// elsewhere), no sniffing of types, no framing, no referrer, and no caching of the line's data.
struct HttpResponse {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  std::vector<std::pair<QByteArray, QByteArray>>
      headers;                                         // more headers (Allow, Content-Disposition)
  std::shared_ptr<const BodyFile> bodyFile = nullptr;  // the body instead of `body`, when set

  // An error as the API gives it: {"erreur": message} with its status.
  static HttpResponse error(int status, const QString& message);
  static HttpResponse json(const QByteArray& body);
};

// The status line and headers, closing the connection after the body (sent apart, from memory
// or from its file: never copied after the head).
QByteArray serializeHead(const HttpResponse& response);

QByteArray reasonPhrase(int status);

}  // namespace kvz::web
