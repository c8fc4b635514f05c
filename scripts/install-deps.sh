#!/usr/bin/env bash
# Installs every Debian package KVZ needs to build, run and test, and generates the
# locales the tests use. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang
  # the test command checks the code's layout, and reuses earlier compilations where it can
  clang-format ccache
  qt6-base-dev qt6-base-dev-tools libc-ares-dev libcanberra-dev libasound2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the tray tests draw the generated scalable icon with Qt's own SVG renderer
  qt6-svg-dev
  # run
  # (qt6-wayland: Qt's Wayland platform, on which kvz runs in a Wayland session)
  qt6-qpa-plugins qt6-wayland qt6-translations-l10n sound-theme-freedesktop
  fonts-liberation fonts-dejavu-core locales libcap2-bin
  # kvz-report places local times with the time zone database (and its tests use Paris)
  tzdata
  # test: X server with a tray, input driving, network lab, report checks
  xvfb xauth trayer openbox xdotool x11-utils dnsmasq-base iputils-ping iproute2 poppler-utils
  python3-jsonschema  # kvz-report's tests check its JSON against its schema
  # report benchmark (peak memory) and line-parser fuzzing (libFuzzer runtime)
  time libclang-rt-14-dev
  # whole-program tests: our own X client that closes a window as a window manager does
  libxcb1-dev
  # whole-program tests: our own session manager that ends the desktop session (XSMP)
  libsm-dev
  # desktop tests: a session bus and a notification service that records its calls
  dbus-daemon dbus-bin python3-dbusmock
  # the Debian package: dependencies from the binaries, and its checks (devscripts:
  # hardening-check on the binaries, built with dpkg-buildflags' hardening flags)
  dpkg-dev lintian desktop-file-utils appstream man-db devscripts
  # the Wayland desktop test: a compositor without a screen and a StatusNotifierItem tray
  sway waybar
  # the history benchmark on Wayland: a compositor that copies windows' buffers into textures
  # (weston's GL renderer, here on Mesa's software GL), as the desktops' compositors do on a GPU
  weston libegl-mesa0 libgl1-mesa-dri
  # kvz-watch: Prometheus client library; its tests: a real Prometheus, node_exporter, curl,
  # promtool (in prometheus) and systemd-analyze (in systemd)
  prometheus-cpp-dev prometheus prometheus-node-exporter curl systemd
  # kvz-watch's web page: its test in a real browser, headless Chromium driven by Selenium
  chromium chromium-driver python3-selenium
  # the line's evidence (kvz.db): SQLite's library, and its shell to look into a kvz.db by hand
  libsqlite3-dev sqlite3
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The locales the tests write and read logs under: French (the program's own), US English (a
# 12-hour clock and month-first dates) and German (day.month.year).
wanted_locales=(fr_FR en_US de_DE)
generate=0
for name in "${wanted_locales[@]}"; do
  locale -a 2>/dev/null | grep -qi "^${name}\.utf-\?8$" && continue
  $sudo sed -i "s/^# *${name}.UTF-8 UTF-8/${name}.UTF-8 UTF-8/" /etc/locale.gen
  grep -q "^${name}.UTF-8 UTF-8" /etc/locale.gen || echo "${name}.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
  generate=1
done
if [ "$generate" -eq 1 ]; then
  $sudo locale-gen
fi
