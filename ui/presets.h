#pragma once

#include <QString>

#include "monitor/default_target.h"

namespace kvz::ui {

// Every host, address and web page the program names, chosen once here.

// The default target (monitor/default_target.h) is the first watched target, the first preset
// and the host the help text names.
using monitor::kDefaultTarget;

// The preset targets, by the button that selects them. Four public sites (the default target
// among them), the two usual home-gateway addresses, the local machine's name and two public
// dotted addresses.
inline const QString kPresetButton7 = kDefaultTarget;
inline const QString kPresetButton8 =
    QStringLiteral("rpc.pingomatic.com");  // ping-notification service
inline const QString kPresetButton12 = QStringLiteral("www.battle.net");   // game platform
inline const QString kPresetButton13 = QStringLiteral("www.ubisoft.com");  // game publisher
inline const QString kPresetButton9 = QStringLiteral("LocalHost");
inline const QString kPresetButton10 = QStringLiteral("192.168.1.1");    // home gateway
inline const QString kPresetButton11 = QStringLiteral("192.168.1.254");  // home gateway
inline const QString kPresetButton14 = QStringLiteral("8.8.8.8");  // the default target's operator
inline const QString kPresetButton15 = QStringLiteral("1.1.1.1");  // a public web host

// A well-known site that refuses echo requests, named in the help text's advice.
inline const QString kPingRefusingHost = QStringLiteral("www.microsoft.com");

// The product's web page, opened by "Site Web".
inline const QString kProductWebPage = QStringLiteral("https://www.orvatel.fr/kvz/");

}  // namespace kvz::ui
