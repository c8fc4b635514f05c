#!/usr/bin/env bash
# The kvz-watch package under a real systemd as PID 1.
#   watch_service_test.sh BUILD_DIR
# Makes the package with cpack, then boots /lib/systemd/systemd in namespaces of its own (PID,
# mount, network, UTS, IPC, cgroup) on an overlay of / (nothing on the machine changes), with no
# network but its own loopback. There it installs the package and checks what a user relying on
# the service meets: kvz-watch.service enabled and started by the installation, one template
# instance beside it, each as a dynamic user of its own whose only capability is CAP_NET_RAW and
# who cannot reach the other's files, the journal's start lines, SIGHUP that keeps it running,
# a crash that restarts it, one stop line at `systemctl stop`, the text-file recipe of the
# examples, a real Prometheus scraping it whose KvzWatcherDown alert fires within a minute of
# the stop, and a removal that keeps kvz.log where a purge deletes it. Before that, the binary's
# hardening (hardening-check, lintian), as for the desktop program's package. Needs root.
set -uo pipefail

build="${1:?usage: $0 BUILD_DIR}"
if [ "$(id -u)" != 0 ]; then
  echo "skipped: needs root for namespaces, mounts and pivot_root"
  exit 77
fi
for tool in cpack unshare nsenter prometheus curl dpkg-deb lintian hardening-check; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done
[ -x /lib/systemd/systemd ] || { echo "FAIL: /lib/systemd/systemd is missing" >&2; exit 1; }

work="$(mktemp -d /tmp/kvz-watch-service.XXXXXX)"
pid1=""
finish() {
  # Killing the namespace's PID 1 ends every process in it and, with its mount namespace, the
  # overlay.
  [ -n "$pid1" ] && kill -KILL "$pid1" 2>/dev/null
  sleep 0.5
  rm -rf -- "$work"
}
trap finish EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
note() { echo "-- $*"; }

# ---- the package ----------------------------------------------------------------------------
(cd "$build" && cpack --config CPackWatchConfig.cmake -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; exit 1; }
deb="$(ls "$work"/package/kvz-watch_*.deb)"
note "package $(basename "$deb")"

# ---- hardening ---------------------------------------------------------------------------------
. "$(dirname "$0")/hardening.sh"
mkdir "$work/tree"
dpkg-deb -x "$deb" "$work/tree"
check_hardening "$deb" "$work/tree" "$work" usr/bin/kvz-watch
note "kvz-watch: hardening-check and lintian checked"

# ---- systemd as PID 1 ------------------------------------------------------------------------
cat >"$work/boot.sh" <<'BOOT'
set -euo pipefail
work="$1"
mount --make-rprivate /
mkdir -p "$work/upper" "$work/overlay-work" "$work/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/overlay-work" "$work/root"
root="$work/root"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t cgroup2 cgroup2 "$root/sys/fs/cgroup"
mount -t tmpfs -o mode=755 tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
mount --rbind /dev "$root/dev"
mkdir -p "$root/package"
mount --bind "$(dirname "$2")" "$root/package"
hostname kvz-service-test
mkdir -p "$root/old-root"
cd "$root"
pivot_root . old-root
umount -l /old-root
export container=kvz-test
exec /lib/systemd/systemd --system --unit=multi-user.target </dev/null >/dev/null 2>&1
BOOT
unshare --pid --fork --mount --net --uts --ipc --cgroup bash "$work/boot.sh" "$work" "$deb" \
  >"$work/boot.out" 2>&1 &
unshare_pid=$!
in_root() { nsenter -t "$pid1" -a "$@"; }
for _ in $(seq 50); do
  pid1="$(pgrep -P "$unshare_pid" -x systemd || true)"
  [ -n "$pid1" ] && break
  sleep 0.2
done
[ -n "$pid1" ] || { cat "$work/boot.out" >&2; fail "systemd did not start"; exit 1; }
state=""
for _ in $(seq 60); do
  state="$(in_root systemctl is-system-running 2>/dev/null)"
  case "$state" in running | degraded) break ;; esac
  sleep 0.5
done
case "$state" in running | degraded) ;; *) fail "systemd is $state"; exit 1 ;; esac
note "systemd $(in_root systemctl --version | head -1 | cut -d' ' -f2) is PID 1 ($state)"

# The copy of the machine as a fresh one would be: services may be started by packages (no
# policy-rc.d), loopback only, no name server but loopback's.
in_root sh -c '
  rm -f /usr/sbin/policy-rc.d
  ip link set lo up
  echo "nameserver 127.0.0.1" >/etc/resolv.conf
  echo "KVZ_WATCH_OPTIONS=\"--target 127.0.0.1 --metrics-listen 127.0.0.1:9117\"" >/etc/default/kvz-watch
  echo "KVZ_WATCH_OPTIONS=\"--metrics-listen 127.0.0.1:9118 --textfile /var/lib/prometheus/node-exporter/kvz-127.0.0.2.prom\"" \
    >/etc/default/kvz-watch@127.0.0.2'
[ "$(in_root ip -o link show up | grep -vc ' lo:')" = 0 ] || fail "the root has a link besides loopback"

# ---- installation: the service enabled and started -----------------------------------------
in_root dpkg -i "/package/$(basename "$deb")" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
in_root systemctl is-enabled --quiet kvz-watch.service || fail "kvz-watch.service is not enabled"
active() { in_root systemctl is-active --quiet "$1"; }
wait_for() { # wait_for SECONDS CMD...
  local until=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$until" ]; do "$@" && return 0; sleep 0.5; done
  "$@"
}
wait_for 10 active kvz-watch.service || fail "the installation did not start kvz-watch.service"
note "installed: kvz-watch.service enabled and running"

# ---- the text-file recipe, then a template instance ------------------------------------------
in_root sh -c '
  set -e
  dpkg-statoverride --update --add root prometheus 0775 /var/lib/prometheus/node-exporter
  mkdir -p /etc/systemd/system/kvz-watch@127.0.0.2.service.d
  install -m 644 /usr/share/doc/kvz-watch/examples/textfile.conf \
    /etc/systemd/system/kvz-watch@127.0.0.2.service.d/
  systemctl daemon-reload
  systemctl start kvz-watch@127.0.0.2.service' || fail "the text-file recipe failed"
textfile=/var/lib/prometheus/node-exporter/kvz-127.0.0.2.prom
wait_for 10 active kvz-watch@127.0.0.2.service || fail "kvz-watch@127.0.0.2 is not running: $(in_root systemctl status --no-pager kvz-watch@127.0.0.2 2>&1)"
first_write="$(in_root stat -c %Y "$textfile" 2>/dev/null)"
sleep 6
[ -n "$first_write" ] && [ "$(in_root stat -c %Y "$textfile")" -gt "$first_write" ] ||
  fail "the instance does not replace $textfile"
node_sees_instance() {
  in_root curl -s http://127.0.0.1:9100/metrics | grep -q '^kvz_echo_requests_sent_total{target="127.0.0.2"}'
}
wait_for 10 node_sees_instance || fail "Debian's node_exporter does not serve the instance's text file"
note "kvz-watch@127.0.0.2 writes $textfile; node_exporter serves it"

# ---- users, capabilities, state folders --------------------------------------------------------
main_pid() { in_root systemctl show -p MainPID --value "$1"; }
uid_of() { in_root stat -c %u "/proc/$(main_pid "$1")"; }
uid="$(uid_of kvz-watch.service)" instance_uid="$(uid_of kvz-watch@127.0.0.2.service)"
for u in "$uid" "$instance_uid"; do
  [ "$u" -ge 61184 ] && [ "$u" -le 65519 ] || fail "uid $u is not a dynamic user's"
done
for unit in kvz-watch.service kvz-watch@127.0.0.2.service; do
  caps="$(in_root grep -E '^Cap(Eff|Bnd|Amb):' "/proc/$(main_pid "$unit")/status" | awk '{print $2}' | sort -u)"
  [ "$caps" = 0000000000002000 ] || fail "$unit's capabilities: $caps, not CAP_NET_RAW alone"
done
[ "$(in_root stat -c %u /var/lib/private/kvz-watch/kvz.log)" = "$uid" ] || fail "kvz.log is not the service user's"
[ "$(in_root readlink /var/lib/kvz-watch)" = private/kvz-watch ] || fail "/var/lib/kvz-watch is not the dynamic user's state folder"
# As each service sees the files, as its user: its own kvz.log may be written, the other's is
# not there at all.
as_service() { # as_service UNIT CMD...
  local unit="$1" pid u
  shift
  pid="$(main_pid "$unit")" u="$(uid_of "$unit")"
  in_root nsenter -t "$pid" -m -S "$u" -G "$u" -- "$@"
}
as_service kvz-watch.service test -w /var/lib/kvz-watch/kvz.log || fail "kvz-watch.service cannot write its kvz.log"
as_service kvz-watch@127.0.0.2.service test -w /var/lib/kvz-watch-127.0.0.2/kvz.log || fail "the instance cannot write its kvz.log"
as_service kvz-watch.service test -e /var/lib/private/kvz-watch-127.0.0.2/kvz.log && fail "kvz-watch.service sees the instance's kvz.log"
as_service kvz-watch@127.0.0.2.service test -e /var/lib/private/kvz-watch/kvz.log && fail "the instance sees kvz-watch.service's kvz.log"
note "users $uid and $instance_uid, CAP_NET_RAW only, neither sees the other's kvz.log"

journal() { in_root journalctl -q -o cat -u "$1" --no-pager; }
journal kvz-watch.service | grep -qx 'kvz-watch [0-9.]* surveille 127.0.0.1 ; journal /var/lib/kvz-watch/kvz.log ; métriques sur http://127.0.0.1:9117/metrics ; page sur http://127.0.0.1:9117/' ||
  fail "no start line in the journal: $(journal kvz-watch.service)"
journal kvz-watch@127.0.0.2.service | grep -q "surveille 127.0.0.2 ; journal /var/lib/kvz-watch-127.0.0.2/kvz.log ; métriques sur http://127.0.0.1:9118/metrics ; page sur http://127.0.0.1:9118/ ; fichier texte $textfile" ||
  fail "no start line in the instance's journal: $(journal kvz-watch@127.0.0.2.service)"
note "journal: $(journal kvz-watch.service | grep surveille)"

# ---- a real Prometheus, Debian's global evaluation interval ----------------------------------------
in_root sh -c 'mkdir -p /tmp/prometheus && cat >/tmp/prometheus/prometheus.yml' <<'YML'
global:
  scrape_interval: 15s
  evaluation_interval: 15s
rule_files:
  - /usr/share/doc/kvz-watch/examples/kvz-rules.yml
scrape_configs:
  - job_name: kvz
    scrape_interval: 2s
    static_configs:
      - targets: ['127.0.0.1:9117']
YML
in_root systemd-run --quiet --unit=test-prometheus -p WorkingDirectory=/tmp/prometheus prometheus \
  --config.file=/tmp/prometheus/prometheus.yml --storage.tsdb.path=/tmp/prometheus/data \
  --web.listen-address=127.0.0.1:9091 || fail "Prometheus did not start"
sleep 3
active test-prometheus.service || fail "Prometheus: $(journal test-prometheus.service | tail -5)"
query() {
  in_root curl -s -G http://127.0.0.1:9091/api/v1/query --data-urlencode "query=$1" |
    grep -o '"value":\[[^]]*\]' | head -1 | sed 's/.*,"\([^"]*\)"\]$/\1/'
}
up_is() { [ "$(query 'up{job="kvz"}')" = "$1" ]; }
wait_for 30 up_is 1 || fail "Prometheus does not scrape kvz-watch: up is '$(query 'up{job="kvz"}')'"
note "Prometheus scrapes kvz-watch"
note "kvz-watch resident under its unit: $(in_root awk '$1 == "VmRSS:" { print $2, $3 }' "/proc/$(main_pid kvz-watch.service)/status")"
# Loopback answers in well under a millisecond: measured all the same.
exposition="$(in_root curl -s http://127.0.0.1:9117/metrics)"
replies="$(awk '/^kvz_echo_round_trip_seconds_count/ {print $NF}' <<<"$exposition")"
under_ms="$(awk '/^kvz_echo_round_trip_seconds_bucket.*le="0.0008"/ {print $NF}' <<<"$exposition")"
sum="$(awk '/^kvz_echo_round_trip_seconds_sum/ {print $NF}' <<<"$exposition")"
[ "${replies:-0}" -gt 0 ] && [ "$under_ms" = "$replies" ] && awk -v s="$sum" 'BEGIN { exit !(s > 0) }' ||
  fail "round trips under a millisecond: count ${replies:-none}, under 0.8 ms ${under_ms:-none}, sum ${sum:-none}"
note "$replies round trips measured under 0.8 ms, $sum s in all"

# ---- SIGHUP keeps it running ----------------------------------------------------------------------
pid_before="$(main_pid kvz-watch.service)"
in_root systemctl kill -s HUP kvz-watch.service
sleep 2
active kvz-watch.service && [ "$(main_pid kvz-watch.service)" = "$pid_before" ] ||
  fail "SIGHUP ended kvz-watch: $(in_root systemctl status --no-pager kvz-watch 2>&1)"
in_root systemctl reload kvz-watch.service || fail "systemctl reload failed"
sleep 1
active kvz-watch.service && [ "$(main_pid kvz-watch.service)" = "$pid_before" ] ||
  fail "systemctl reload ended kvz-watch"
[ "$(journal kvz-watch.service | grep -c '^SIGHUP : kvz.log rouvert')" = 2 ] ||
  fail "not one SIGHUP line for each of kill -s HUP and reload: $(journal kvz-watch.service)"
note "SIGHUP and systemctl reload: still running as $pid_before"

# ---- a crash restarts it -------------------------------------------------------------------------
in_root systemctl kill -s KILL kvz-watch.service
restarted() { active kvz-watch.service && [ "$(main_pid kvz-watch.service)" != "$pid_before" ]; }
wait_for 15 restarted || fail "kvz-watch was not restarted after SIGKILL"
[ "$(in_root systemctl show -p NRestarts --value kvz-watch.service)" = 1 ] || fail "NRestarts is not 1"
note "SIGKILL: restarted as $(main_pid kvz-watch.service)"

# ---- systemctl stop: one stop line; KvzWatcherDown within a minute --------------------------
sleep 3
in_root systemctl stop kvz-watch.service
stopped_at=$SECONDS
log="$(in_root cat /var/lib/private/kvz-watch/kvz.log | iconv -f CP1252 -t UTF-8 | tr -d '\r')"
[ "$(grep -c '^Démarrage surveillance' <<<"$log")" = 2 ] || fail "kvz.log has not two start lines: $log"
[ "$(grep -c '^Arrêt surveillance' <<<"$log")" = 1 ] && [[ "$(tail -1 <<<"$log")" == "Arrêt surveillance"* ]] ||
  fail "kvz.log has not one stop line, at its end: $log"
firing() { [ "$(query 'ALERTS{alertname="KvzWatcherDown",alertstate="firing"}')" = 1 ]; }
wait_for 60 firing || fail "KvzWatcherDown did not fire within a minute of systemctl stop"
note "stop: one stop line; KvzWatcherDown fired after $((SECONDS - stopped_at)) s"

# ---- removal keeps the evidence, a purge deletes it -----------------------------------------
in_root systemctl stop kvz-watch@127.0.0.2.service
in_root dpkg -r kvz-watch >>"$work/dpkg.log" 2>&1 || fail "dpkg -r failed"
in_root test -s /var/lib/private/kvz-watch/kvz.log || fail "removing the package deleted kvz.log"
in_root dpkg --purge kvz-watch >>"$work/dpkg.log" 2>&1 || fail "dpkg --purge failed"
in_root sh -c 'ls -d /var/lib/kvz-watch* /var/lib/private/kvz-watch* /etc/systemd/system/multi-user.target.wants/kvz-watch* 2>/dev/null' |
  grep . && fail "the purge left the files above"
note "removal kept kvz.log; the purge deleted the state folders"

[ "$failures" = 0 ] && echo "PASS" && exit 0
exit 1
