#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace kvz::web {

// One answer of the page's server. Every answer carries the same safety headers: a
// Content-Security-Policy allowing only the page's own files (no inline script, nothing from
// elsewhere), no sniffing of types, no framing, no referrer, and no caching of the line's data.
struct HttpResponse {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  std::vector<std::pair<QByteArray, QByteArray>>
      headers;  // more headers (Allow, Content-Disposition)

  // An error as the API gives it: {"erreur": message} with its status.
  static HttpResponse error(int status, const QString& message);
  static HttpResponse json(const QByteArray& body);
};

// The status line, headers and (unless head) body, closing the connection after it.
QByteArray serialize(const HttpResponse& response, bool head);

QByteArray reasonPhrase(int status);

}  // namespace kvz::web
