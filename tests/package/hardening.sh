# shellcheck shell=bash
# The hardening of a package's binaries, shared by the package tests (sourced; uses their
# fail()).
#   check_hardening DEB TREE WORK BINARY...
# BINARY paths are relative to TREE, where DEB is unpacked; logs go to WORK.
# The binaries as Debian builds its own (kvz may be given cap_net_raw, kvz-watch runs as a
# service with it): position-independent, stack protector, fortified functions, read-only
# relocations bound at start; and lintian, pedantic, names no hardening tag. Control-flow
# integrity is not asked for where the C library's start files carry no CET marks (Debian 12's:
# no binary linked there has it, Debian's own neither).
check_hardening() {
  local deb="$1" tree="$2" work="$3" binary name options cet_runtime
  shift 3
  cet_runtime="$(readelf -n /usr/lib/x86_64-linux-gnu/crti.o 2>/dev/null | grep -c 'x86 feature: IBT')"
  options=()
  [ "$cet_runtime" = 0 ] && options+=(--nocfprotection)
  for binary in "$@"; do
    name="$(basename "$binary")"
    [ -f "$tree/$binary" ] || { fail "no $binary in $(basename "$deb")"; continue; }
    hardening-check "${options[@]}" "$tree/$binary" >"$work/hardening-$name.log" 2>&1 ||
      fail "hardening-check $name: $(cat "$work/hardening-$name.log")"
  done
  lintian --pedantic --display-info "$deb" >"$work/lintian-hardening.log" 2>&1
  grep -E 'hardening-' "$work/lintian-hardening.log" >&2 && fail "lintian reports hardening tags"
  return 0
}
