#!/usr/bin/env bash
# Installs every Debian package KVZ needs to build, run and test, and generates the
# French locale the tests use. Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang
  qt6-base-dev qt6-base-dev-tools libc-ares-dev libcanberra-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # run
  qt6-qpa-plugins qt6-translations-l10n sound-theme-freedesktop
  fonts-liberation fonts-dejavu-core locales libcap2-bin
  # test: X server with a tray, input driving, network lab, report checks
  xvfb xauth trayer xdotool x11-utils dnsmasq-base iputils-ping iproute2 poppler-utils
  # report benchmark (peak memory) and line-parser fuzzing (libFuzzer runtime)
  time libclang-rt-14-dev
  # whole-program tests: our own X client that closes a window as a window manager does
  libxcb1-dev
  # kvz-watch: Prometheus client library; its tests: a real Prometheus, node_exporter, curl,
  # promtool (in prometheus) and systemd-analyze (in systemd)
  prometheus-cpp-dev prometheus prometheus-node-exporter curl systemd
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

if ! locale -a 2>/dev/null | grep -qi '^fr_FR\.utf-\?8$'; then
  $sudo sed -i 's/^# *fr_FR.UTF-8 UTF-8/fr_FR.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^fr_FR.UTF-8 UTF-8' /etc/locale.gen || echo 'fr_FR.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  $sudo locale-gen
fi
