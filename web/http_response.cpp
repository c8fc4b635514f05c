#include "web/http_response.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kvz::web {

HttpResponse HttpResponse::error(int status, const QString& message) {
  HttpResponse response = json(QJsonDocument(QJsonObject{{QStringLiteral("erreur"), message}})
                                   .toJson(QJsonDocument::Compact));
  response.status = status;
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

QByteArray serialize(const HttpResponse& response, bool head) {
  QByteArray out;
  out.reserve(response.body.size() + 512);
  out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
         "\r\n";
  if (!response.contentType.isEmpty()) out += "Content-Type: " + response.contentType + "\r\n";
  out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
  out +=
      "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
      "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
      "frame-ancestors 'none'\r\n"
      "X-Content-Type-Options: nosniff\r\n"
      "X-Frame-Options: DENY\r\n"
      "Referrer-Policy: no-referrer\r\n"
      "Cache-Control: no-store\r\n"
      "Connection: close\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  out += "\r\n";
  if (!head) out += response.body;
  return out;
}

}  // namespace kvz::web
