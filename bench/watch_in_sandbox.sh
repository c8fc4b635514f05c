# shellcheck shell=bash
# Sourced by the benchmarks that run kvz-watch: checks that it and the simulated year's maker are
# built in $build, then runs the calling script again, with its arguments, inside
# /work/shared/tools/netsandbox (loopback only), so that nothing kvz-watch sends leaves the machine.
# Usage: watch_in_sandbox "$0" "$@"
watch_in_sandbox() {
  local sandbox=/work/shared/tools/netsandbox program
  for program in "$build/kvz-watch" "$build/kvz_report_year_evidence"; do
    [ -x "$program" ] || { echo "build it first: cmake --build $build --target kvz-watch kvz_report_year_evidence" >&2; exit 1; }
  done
  [ -x "$sandbox" ] || { echo "missing $sandbox (a loopback-only network namespace)" >&2; exit 1; }
  if [ "${KVZ_IN_SANDBOX:-}" != 1 ]; then
    exec env KVZ_IN_SANDBOX=1 "$sandbox" bash "$@"
  fi
}
