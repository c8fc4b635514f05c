#!/usr/bin/env bash
# Installs what is missing, builds KVZ and makes its Debian package,
# build/kvz_<version>_<arch>.deb (install it with: sudo apt install ./build/kvz_*.deb), and
# kvz-watch's, build/kvz-watch_<version>_<arch>.deb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja
# Only what the package holds: the programs, their icon images, manual pages and changelog.
cmake --build "$root/build" --target kvz kvz-report kvz_package_files -j"$(nproc)"
cd "$root/build"
cpack -G DEB
# kvz-watch's own package, build/kvz-watch_<version>_<arch>.deb.
cmake --build "$root/build" --target kvz-watch kvz_watch_package_files -j"$(nproc)"
cpack --config CPackWatchConfig.cmake
