#!/bin/sh
# private_tmp.sh CMD [ARG...]: runs CMD in a mount namespace of its own with an empty /tmp.
#
# An X server's display number is claimed with a lock file in /tmp (/tmp/.X<n>-lock) and served
# on a path socket in /tmp/.X11-unix, both shared by every network namespace on the machine: a
# server another test (or another checkout's test run) starts or stops at the same moment can
# take the number, or remove the socket, a test's own clients are about to use. With a /tmp of
# its own, a whole-program test is alone with its display and nobody else can reach or remove
# it. The tmpfs disappears with the namespace's last process. Needs root (CAP_SYS_ADMIN).
set -eu
exec unshare --mount --propagation private -- sh -c \
  'mount -t tmpfs -o mode=1777,size=512m kvz-private-tmp /tmp && exec "$@"' private_tmp "$@"
