#!/usr/bin/env bash
# Installs what is missing, builds KVZ and runs every test: the unit, widget, lab,
# whole-program and package tests in a normal build (after making the Debian package with
# scripts/package.sh), then the unit and widget tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer. The lab, whole-program and package tests need root (network
# namespaces, a throw-away root for dpkg); as another user they are skipped.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

jobs="$(nproc)"
export QT_QPA_PLATFORM=offscreen
# A rebuild in another clone of the same machine reuses what was compiled before.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true
fi

echo "== the code's layout (clang-format)"
(cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

echo "== build (warnings are errors)"
cmake -S "$root" -B "$root/build" -G Ninja -DKVZ_WERROR=ON
cmake --build "$root/build" -j"$jobs"

echo "== build with AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DKVZ_SANITIZE=ON -DKVZ_BUILD_BENCHMARKS=OFF
# Only what the tests run here need (the lab's and the whole-program tests are not run).
cmake --build "$root/build-asan" -j"$jobs" --target kvz_unit_test_programs

echo "== tests under the sanitizers (no lab, no whole-program runs)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" -LE 'lab|e2e|package'
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS

echo "== the Debian package"
"$root/scripts/package.sh"

echo "== all tests"
ctest --test-dir "$root/build" --output-on-failure -j"$jobs"
