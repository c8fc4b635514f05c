#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

namespace kvz::web {

// A request's head as the page's server takes it: the request line and headers only (the
// server accepts no body), at most kMaxHeadBytes.
struct HttpRequest {
  QByteArray method;
  QString path;       // percent-decoded, always beginning with "/"
  QByteArray query;   // as sent, after "?"
  bool head = false;  // HEAD: the answer without its body
};

// Why a head is refused: the status to answer and a French message for the JSON body.
struct HttpRefusal {
  int status = 400;
  QString message;
};

// The head is still incomplete.
struct HeadIncomplete {};

inline constexpr qsizetype kMaxHeadBytes = 8192;
inline constexpr qsizetype kMaxTargetBytes = 2048;

// Reads the head at the start of received (up to the blank line). Another method than GET and
// HEAD is refused with 405, a target that is not a path with 400 (a path with "..", a
// backslash or a NUL is never a file of the page: 404), a head too long with 431 (414 for the
// target alone).
std::variant<HttpRequest, HttpRefusal, HeadIncomplete> parseRequestHead(const QByteArray& received);

}  // namespace kvz::web
