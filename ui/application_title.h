#pragma once

#include <QString>

namespace kvz::ui {

// The application's title: the caption of the help box and of every error box.
inline const QString kApplicationTitle = QStringLiteral("Orvatel KVZ");

}  // namespace kvz::ui
