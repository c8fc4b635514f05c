#!/usr/bin/env bash
# Fuzzes the kvz.log line parser with libFuzzer for a bounded time (default 60 s) under
# AddressSanitizer and UndefinedBehaviorSanitizer, in the French locale. The target is built
# here in a scratch clang build of the project, whatever compiler the main build uses. Every input that makes
# it fail is copied to tests/report/fuzz/regressions/, which the unit tests replay; the
# script then exits 1.
# Usage: fuzz-line-parser.sh [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-60}"
command -v clang++ >/dev/null || { echo "clang++ is missing: run scripts/install-deps.sh" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "== building the fuzz target"
# The project's own build with clang, every library instrumented for the fuzzer, so the target
# links the line parser's library (kvz_report_core and kvz_logformat) as the program does.
cmake -S "$root" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DKVZ_BUILD_BENCHMARKS=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
cmake --build "$work/build" --target kvz_report_line_fuzzer >"$work/build.log" 2>&1 ||
  { tail -n 30 "$work/build.log"; exit 1; }
cp "$work/build/kvz_report_line_fuzzer" "$work/line_parser_fuzzer"

# The seeds stay as they are; what the fuzzer learns goes to a scratch corpus.
mkdir -p "$work/corpus" "$work/artifacts"
cp "$root/tests/report/fuzz/corpus/"* "$work/corpus/"
cp "$root/tests/report/fuzz/regressions/"* "$work/corpus/" 2>/dev/null || true

echo "== fuzzing for $seconds s"
status=0
LC_ALL=fr_FR.UTF-8 "$work/line_parser_fuzzer" "$work/corpus" \
  -max_total_time="$seconds" -max_len=600 -timeout=5 -rss_limit_mb=1024 \
  -dict="$root/tests/report/fuzz/kvz_log.dict" \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/fuzz.log" 2>&1 || status=$?

grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' "$work/fuzz.log" || true
grep -E '^#[0-9]+.*(DONE|cov:)' "$work/fuzz.log" | tail -n 1 || true
echo "corpus: $(ls "$work/corpus" | wc -l) inputs"

found=0
for artifact in "$work/artifacts/"*; do
  [ -e "$artifact" ] || continue
  name="$(basename "$artifact")"
  cp "$artifact" "$root/tests/report/fuzz/regressions/$name"
  echo "new regression case: tests/report/fuzz/regressions/$name"
  found=$((found + 1))
done
if [ "$status" -ne 0 ] || [ "$found" -gt 0 ]; then
  echo "the fuzzer found a failure (exit $status); details:"
  grep -E 'ERROR|SUMMARY|runtime error|deadly signal' "$work/fuzz.log" | head -n 20
  exit 1
fi
echo "no failure found"
