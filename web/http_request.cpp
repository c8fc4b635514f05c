/*
 * Judges the bytes received so far and gives a request, a refusal with its status, or the news
 * that more bytes are needed. No state is kept between calls, so the caller passes the whole
 * buffer again once it has grown. The blank line is found first, under the size limits; then the
 * request line is checked part by part and its path decoded. The header lines after it count
 * towards the size but are not interpreted.
 */
#include "web/http_request.h"

#include <QUrl>

namespace kvz::web {
namespace {

bool isToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (const char c : text) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    // Besides letters and digits, these are the marks HTTP allows in a token.
    if (!letter && !QByteArray("!#$%&'*+-.^_`|~").contains(c)) return false;
  }
  return true;
}

HttpRefusal refuse(int status, const char* message) {
  return HttpRefusal{status, QString::fromUtf8(message)};
}

}  // namespace

std::variant<HttpRequest, HttpRefusal, HeadIncomplete> parseRequestHead(
    const QByteArray& received) {
  qsizetype end = received.indexOf("\r\n\r\n");
  qsizetype endLength = 4;
  if (end < 0) {
    // Bare line feeds, which some tools send.
    end = received.indexOf("\n\n");
    endLength = 2;
  }
  if (end < 0) {
    const qsizetype firstLine = received.indexOf('\n');
    // With no line break yet, the request line is still arriving. The 32 bytes leave room for the
    // method, the spaces and the version, so the refusal starts above 2048 + 32 = 2080 bytes.
    if (firstLine < 0 && received.size() > kMaxTargetBytes + 32)
      return refuse(414, "adresse trop longue");
    if (received.size() > kMaxHeadBytes) return refuse(431, "en-têtes trop longs");
    return HeadIncomplete{};
  }
  // A whole head can arrive at once and never meet the test above. The blank line counts: 8192
  // bytes pass, 8193 do not.
  if (end + endLength > kMaxHeadBytes) return refuse(431, "en-têtes trop longs");

  const QByteArray head = received.left(end);
  qsizetype lineEnd = head.indexOf('\n');
  QByteArray requestLine = lineEnd < 0 ? head : head.left(lineEnd);
  if (requestLine.endsWith('\r')) requestLine.chop(1);
  // split() keeps empty parts, so a doubled space gives four parts and is refused.
  const QList<QByteArray> parts = requestLine.split(' ');
  if (parts.size() != 3 || !isToken(parts[0])) return refuse(400, "ligne de requête mal formée");
  const QByteArray& method = parts[0];
  const QByteArray& target = parts[1];
  const QByteArray& version = parts[2];
  if (version != "HTTP/1.1" && version != "HTTP/1.0")
    return refuse(400, "version HTTP non prise en charge");
  if (target.size() > kMaxTargetBytes) return refuse(414, "adresse trop longue");
  if (method != "GET" && method != "HEAD")
    return refuse(405, "seules les méthodes GET et HEAD sont acceptées");
  // Only the origin form: a path from the root, never a whole address (a proxy's request).
  if (!target.startsWith('/')) return refuse(400, "adresse de requête mal formée");

  HttpRequest request;
  request.method = method;
  request.head = method == "HEAD";
  const qsizetype question = target.indexOf('?');
  const QByteArray rawPath = question < 0 ? target : target.left(question);
  if (question >= 0) request.query = target.mid(question + 1);
  for (const char c : target) {
    // Without the cast, a byte above 0x7f would be negative where char is signed, and would be
    // refused as a control character.
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f)
      return refuse(400, "adresse de requête mal formée");
  }
  // Decoded once, and judged only afterwards, so that "/%2e%2e/x" is seen as "/../x".
  const QByteArray decoded = QByteArray::fromPercentEncoding(rawPath);
  request.path = QString::fromUtf8(decoded);
  // Bytes that are not UTF-8 turn into replacement characters, so converting the path back gives
  // other bytes than decoded and the request is refused.
  if (decoded.contains('\0') || decoded.contains('\\') || decoded.contains("/..") ||
      decoded.contains("//") || request.path.toUtf8() != decoded)
    return refuse(404, "page introuvable");
  return request;
}

}  // namespace kvz::web
