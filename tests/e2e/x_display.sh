# Sourced by the whole-program test scripts.
# A display is held while the process named in its lock file lives (lock files are shared with
# the machine); the X server itself takes over a stale lock left by a server that was killed.
x_display_held() {
  local lock="/tmp/.X$1-lock" pid
  [ -e "$lock" ] || return 1
  pid="$(tr -dc '0-9' <"$lock" 2>/dev/null)"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}
