#!/usr/bin/env bash
# Installs what is missing, builds KVZ and starts it in the current directory
# (kvz.log is written to the directory it is started from).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DKVZ_BUILD_TESTS=OFF -DKVZ_BUILD_BENCHMARKS=OFF
cmake --build "$root/build" --target kvz -j"$(nproc)"
exec "$root/build/kvz"
