#pragma once

#include <QString>

namespace kvz::monitor {

// The target watched when none is chosen: a public web search engine's site. The desktop
// program starts on it (and offers it as its first preset); kvz-watch uses it without --target.
inline const QString kDefaultTarget = QStringLiteral("www.google.fr");

}  // namespace kvz::monitor
