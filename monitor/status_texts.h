#pragma once

#include <QString>

namespace kvz::monitor {

// The status texts shown in Edit1 besides the round-trip time.
// No lookup has answered, or a reply came back in under a millisecond; a lookup's error code
// follows it directly when the lookup fails.
inline const QString kHostUnreachable =
    QStringLiteral("Erreur. L'hôte est sans doute injoignable.");
// The echo got no reply (two trailing blanks).
inline const QString kServerUnreachable = QStringLiteral("impossible de joindre le serveur  ");

}  // namespace kvz::monitor
