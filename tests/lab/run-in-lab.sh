#!/usr/bin/env bash
# run-in-lab.sh CMD [ARG...]: builds the network lab (lab.sh), checks it with iputils ping and
# the C library's resolver, runs CMD inside the program namespace with the lab described in
# KVZ_LAB_* variables, and always tears the lab down. Exits with CMD's status, or 77 (skipped)
# when the lab cannot be built here for want of root or tools.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=lab.sh
source "$here/lab.sh"

if [ $# -lt 1 ]; then
  echo "usage: $0 CMD [ARG...]" >&2
  exit 2
fi
lab_require
# An X socket folder of its own (the private X server of the whole-program tests): nothing
# started beside this test can remove its display's socket.
if [ -z "${KVZ_LAB_PRIVATE_TMP:-}" ]; then
  export KVZ_LAB_PRIVATE_TMP=1
  exec "$here/../e2e/private_tmp.sh" "$0" "$@"
fi
trap lab_down EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
lab_up || { lab_log "could not build the lab"; exit 1; }
lab_check || { lab_log "the lab does not behave as it should"; exit 1; }
# In the background, so that a termination request is handled at once (bash runs traps only
# between commands) and reaches the command too; lab_down then ends whatever is left inside.
lab_exec_prog "$@" &
child=$!
trap 'kill -TERM "$child" 2>/dev/null; exit 130' INT
trap 'kill -TERM "$child" 2>/dev/null; exit 143' TERM
wait "$child"
status=$?
if [ "$status" -ne 0 ] && [ -n "$LAB_DIR" ]; then
  for f in responder.log dns-delay.log; do
    [ -s "$LAB_DIR/$f" ] && { echo "--- last lines of $f" >&2; tail -n 15 "$LAB_DIR/$f" >&2; }
  done
fi
exit "$status"
