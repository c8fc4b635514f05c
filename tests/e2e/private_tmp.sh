#!/bin/sh
# private_tmp.sh CMD [ARG...]: runs CMD in a mount namespace of its own with an empty
# /tmp/.X11-unix.
#
# An X server serves its display on a path socket in /tmp/.X11-unix, shared by every network
# namespace on the machine: a server another test (or another checkout's test run) stops at the
# same moment can remove the socket a test's own clients are about to use. With a socket folder
# of its own, a whole-program test is alone with its display and nobody else can reach or remove
# it. The display numbers are still claimed with lock files in the shared /tmp
# (/tmp/.X<n>-lock), so two servers never take the same number; the rest of /tmp stays shared,
# since the checkout and its build may well live there. The tmpfs disappears with the
# namespace's last process. Needs root (CAP_SYS_ADMIN).
set -eu
mkdir -p /tmp/.X11-unix
exec unshare --mount --propagation private -- sh -c \
  'mount -t tmpfs -o mode=1777,size=1m kvz-private-x11 /tmp/.X11-unix && exec "$@"' private_tmp "$@"
