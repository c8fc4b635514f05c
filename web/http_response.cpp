/*
 * Builds the answers and writes their heads. A body is either bytes in memory or an open file
 * shared by the copies of the response; serializeHead() takes its length from whichever is set and
 * leaves the sending to the caller. The error and JSON answers are made by the same path, so both
 * carry the same content type.
 */
#include "web/http_response.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cerrno>

namespace kvz::web {

std::shared_ptr<const BodyFile> BodyFile::open(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any program this process starts.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // close() may change errno, so the value from before it is put back.
    const int error = errno;
    ::close(fd);
    errno = error;
    return nullptr;
  }
  // The constructor is private, which rules out make_shared. The size is read once, here: bytes
  // added to the file later are not counted.
  return std::shared_ptr<const BodyFile>(new BodyFile(fd, qint64(status.st_size)));
}

// Runs when the last response sharing the file lets go of it.
BodyFile::~BodyFile() {
  ::close(fd_);
}

// The message goes through QJsonDocument, so quotes and line breaks in it are escaped. json() sets
// 200, which is why the status is replaced afterwards.
HttpResponse HttpResponse::error(int status, const QString& message) {
  HttpResponse response = json(QJsonDocument(QJsonObject{{QStringLiteral("erreur"), message}})
                                   .toJson(QJsonDocument::Compact));
  response.status = status;
  // HTTP requires a 405 to name the methods that are accepted.
  if (status == 405) response.headers.emplace_back("Allow", "GET, HEAD");
  return response;
}

HttpResponse HttpResponse::json(const QByteArray& body) {
  return HttpResponse{200, "application/json; charset=utf-8", body, {}};
}

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 414:
      return "URI Too Long";
    case 422:
      return "Unprocessable Content";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Unknown";
  }
}

QByteArray serializeHead(const HttpResponse& response) {
  QByteArray out;
  // A file wins over body when both are set. The client counts on this length to know where the
  // body ends.
  const qint64 length = response.bodyFile ? response.bodyFile->size() : response.body.size();
  out.reserve(512);
  out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
         "\r\n";
  if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(length) + "\r\n";
  out +=
      "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
      "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n";
  // Written as given, so names and values must hold no line break.
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  return out;
}

}  // namespace kvz::web
