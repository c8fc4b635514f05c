#!/usr/bin/env bash
# kvz's command line, case by case: --help and --version answer and end with 0, without a
# display; a wrong option or argument is one line on standard error and exit code 2; without a
# display that can be opened, one French line naming kvz-watch and exit code 1. In every case
# kvz.log is left byte for byte as it was, and no kvz.db is made.
# Each run is in a network namespace of its own with nothing in it, so that a program that
# started monitoring after all could send nothing anywhere.
#   command_line_test.sh KVZ_PROGRAM VERSION
set -uo pipefail
program="$1" version="$2"
[ -x "$program" ] || { echo "missing $program" >&2; exit 1; }
unshare --net --map-root-user true 2>/dev/null ||
  { echo "skipped: cannot make a network namespace here" >&2; exit 77; }

work="$(mktemp -d)"
trap 'rm -rf -- "$work"' EXIT
mkdir -m 700 "$work/runtime"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# case NAME EXIT STDOUT-REGEX STDERR-REGEX ENV... -- ARG...: the program run with exactly that
# environment (plus PATH, HOME, the runtime folder and a French locale) and those arguments;
# STDERR-REGEX must match the whole of standard error ("" for none), as one line.
check() {
  local name="$1" want_status="$2" want_out="$3" want_err="$4"
  shift 4
  local env=()
  while [ "$1" != -- ]; do env+=("$1"); shift; done
  shift
  local dir="$work/$name"
  mkdir "$dir"
  printf 'D\xe9marrage surveillance :01/12/2026 \xe0 08:00:00\r\n' >"$dir/kvz.log"
  cp "$dir/kvz.log" "$dir/kvz.log.before"
  (cd "$dir" && exec env -i PATH=/usr/bin:/bin HOME="$dir" XDG_RUNTIME_DIR="$work/runtime" \
    LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8 "${env[@]}" \
    timeout 20 unshare --net --map-root-user "$program" "$@") >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" = "$want_status" ] || fail "$name: exit code $status, not $want_status ($(cat "$dir/err"))"
  if [ -n "$want_out" ]; then
    grep -qE -- "$want_out" "$dir/out" || fail "$name: standard output: $(cat "$dir/out")"
  else
    [ -s "$dir/out" ] && fail "$name: wrote on standard output: $(cat "$dir/out")"
  fi
  if [ -n "$want_err" ]; then
    [ "$(grep -c '' "$dir/err")" = 1 ] && grep -qxE -- "$want_err" "$dir/err" ||
      fail "$name: standard error is not the one line expected: $(cat "$dir/err")"
  else
    [ -s "$dir/err" ] && fail "$name: wrote on standard error: $(cat "$dir/err")"
  fi
  cmp -s "$dir/kvz.log" "$dir/kvz.log.before" || fail "$name: kvz.log changed: $(cat -A "$dir/kvz.log")"
  [ -e "$dir/kvz.db" ] && fail "$name: made kvz.db"
  return 0
}

no_display="kvz: aucun affichage graphique ne peut être ouvert \(DISPLAY, WAYLAND_DISPLAY\) ; sur une machine sans bureau, surveillez la ligne avec kvz-watch"
# name                 exit stdout                        stderr
check help             0 '^Usage : kvz \[--help\] \[--version\]$' '' -- --help
check help_short       0 '^  --version +affiche la version$' ''   -- -h
check version          0 "^kvz $version\$"               ''       -- --version
check help_among_others 0 '^Usage : kvz' ''                        QT_QPA_PLATFORM=offscreen -- --bogus --help
check unknown_option   2 '' '^kvz: option inconnue : --bogus \(kvz --help pour l.aide\)$' \
  QT_QPA_PLATFORM=offscreen -- --bogus
check unknown_short    2 '' '^kvz: option inconnue : -x \(kvz --help pour l.aide\)$' \
  QT_QPA_PLATFORM=offscreen -- -x
check argument         2 '' '^kvz: argument inattendu : kvz.log \(kvz --help pour l.aide\)$' \
  QT_QPA_PLATFORM=offscreen -- kvz.log
check no_display       1 '' "^$no_display\$"                     --
check x_unreachable    1 '' "^$no_display\$"                     DISPLAY=:987 --
check wayland_unreachable 1 '' "^$no_display\$"                  WAYLAND_DISPLAY=kvz-none-0 --
check both_unreachable 1 '' "^$no_display\$"                     WAYLAND_DISPLAY=kvz-none-0 DISPLAY=:987 --

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "command line: every case behaved"
