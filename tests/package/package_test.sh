#!/usr/bin/env bash
# The Debian package as a user's machine gets it.
#   package_test.sh BUILD_DIR VERSION
# Builds the package with cpack from BUILD_DIR (into a folder of its own), inspects it with
# dpkg-deb (fields, dependencies computed from the binaries, files, maintainer script), lintian,
# desktop-file-validate, appstreamcli and man, then installs and removes it with dpkg in a
# throw-away copy of this machine: an overlay over / in a private mount namespace, with a
# network namespace of its own whose net.ipv4.ping_group_range is set both ways. Nothing
# touches the machine's own files. Needs root (namespaces, mounts, chroot); skipped otherwise.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR VERSION" >&2
  exit 2
fi
build="$(cd "$1" && pwd)" version="$2"

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: needs root for the throw-away root (namespaces, mounts, chroot)"
  exit 77
fi
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli man unshare chroot \
  hardening-check; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed" >&2; exit 1; }
done

work="$(mktemp -d /tmp/kvz-package.XXXXXX)"
trap 'rm -rf -- "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# ---- build ---------------------------------------------------------------------------------
arch="$(dpkg --print-architecture)"
(cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb="$work/out/kvz_${version}_${arch}.deb"
[ -f "$deb" ] || { ls -R "$work/out" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# ---- fields and dependencies ------------------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = kvz ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "architecture"
depends="$(dpkg-deb -f "$deb" Depends)"
# Computed by dpkg-shlibdeps from what the binaries link: each with a version from its symbols.
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libc-ares2 \
  libcanberra0 libsqlite3-0; do
  [[ ", $depends" == *", $library (>= "* ]] || fail "Depends lacks $library: $depends"
done
grep -qE '(^|, )qt6-qpa-plugins(,|$)' <<<"$depends" || fail "Depends lacks the platform plugins"
grep -qE '(^|, )libcap2-bin(,|$)' <<<"$depends" || fail "Depends lacks setcap (libcap2-bin)"
# Qt's Wayland platform, on which kvz runs in a Wayland session.
grep -qE '(^|, )qt6-wayland(,|$)' <<<"$depends, $(dpkg-deb -f "$deb" Recommends)" ||
  fail "neither Depends nor Recommends brings Qt's Wayland platform (qt6-wayland)"

# ---- files ---------------------------------------------------------------------------------
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sed 's|^\./|/|' | sort >"$work/files"
{
  printf '%s\n' /usr/bin/kvz /usr/bin/kvz-report /usr/share/applications/kvz.desktop \
    /usr/share/metainfo/fr.orvatel.kvz.metainfo.xml \
    /usr/share/icons/hicolor/scalable/apps/kvz.svg \
    /usr/share/man/man1/kvz.1.gz /usr/share/man/man1/kvz-report.1.gz \
    /usr/share/doc/kvz/copyright /usr/share/doc/kvz/changelog.gz \
    /usr/share/doc/kvz/kvz-report.schema.json
  for size in 16 22 24 32 48 64 128 256; do
    echo "/usr/share/icons/hicolor/${size}x${size}/apps/kvz.png"
  done
} | sort >"$work/expected"
diff -u "$work/expected" "$work/files" >&2 || fail "the package's files differ from the list"
dpkg-deb -c "$deb" | awk '$2 != "root/root" { print }' | grep -q . && fail "files not owned by root"
for program in kvz kvz-report; do
  [ "$(dpkg-deb -c "$deb" | awk -v p="./usr/bin/$program" '$6 == p { print $1 }')" = -rwxr-xr-x ] ||
    fail "$program is not 0755"
done

mkdir "$work/tree" "$work/control"
dpkg-deb -x "$deb" "$work/tree"
dpkg-deb -e "$deb" "$work/control"
# The icons are the tray icon's drawing: each installed file is the one the drawing code gives
# now (the PNGs pixel for pixel, as their bytes), the SVG included (the 256-pixel drawing).
QT_QPA_PLATFORM=offscreen "${KVZ_ICON_IMAGES:-$build/kvz_icon_images}" --scalable "$work/drawn" \
  16 22 24 32 48 64 128 256 >"$work/drawn.log" 2>&1 || fail "kvz_icon_images: $(cat "$work/drawn.log")"
for size in 16 22 24 32 48 64 128 256; do
  png="$work/tree/usr/share/icons/hicolor/${size}x${size}/apps/kvz.png"
  # PNG: width and height as big-endian words at bytes 16 and 20.
  [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')" = "$size $size" ] ||
    fail "the ${size}x${size} icon is not $size pixels square"
  cmp -s "$png" "$work/drawn/${size}x${size}/apps/kvz.png" ||
    fail "the ${size}x${size} icon is not the tray icon's drawing"
done
cmp -s "$work/tree/usr/share/icons/hicolor/scalable/apps/kvz.svg" \
  "$work/drawn/scalable/apps/kvz.svg" || fail "the scalable icon is not the tray icon's drawing"
desktop-file-validate "$work/tree/usr/share/applications/kvz.desktop" || fail "desktop entry"
grep -qx 'Categories=Network;Monitor;' "$work/tree/usr/share/applications/kvz.desktop" ||
  fail "menu categories"
grep -q '^Keywords=' "$work/tree/usr/share/applications/kvz.desktop" || fail "no Keywords"
grep -qx 'Comment=Surveille la connexion internet et enregistre ses coupures dans kvz.log' \
  "$work/tree/usr/share/applications/kvz.desktop" || fail "the French comment"
appstreamcli validate --no-net "$work/tree/usr/share/metainfo/fr.orvatel.kvz.metainfo.xml" \
  >"$work/appstream.log" 2>&1 || { cat "$work/appstream.log" >&2; fail "AppStream metadata"; }
for page in kvz kvz-report; do
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/tree/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)"
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
# Every option a program's --help lists is in its manual page (run where it can send nothing).
for page in kvz kvz-report; do
  text="$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$work/tree/usr/share/man/man1/$page.1.gz" 2>/dev/null)"
  options="$(unshare --net "$work/tree/usr/bin/$page" --help | grep -oE -- '--[a-z-]+' | sort -u)"
  [ -n "$options" ] || fail "$page --help lists no option"
  for option in $options; do
    grep -qF -- "$option" <<<"$text" || fail "man $page does not list $option"
  done
done
zcat "$work/tree/usr/share/man/man1/kvz.1.gz" | tr '\n' ' ' | grep -q 'dossier personnel' ||
  fail "the man page does not say where the log goes"

# The maintainer script: executable, and setcap is its only change to the system.
[ -x "$work/control/postinst" ] || fail "postinst is not executable"
sh -n "$work/control/postinst" || fail "postinst does not parse"
for script in preinst prerm postrm; do
  [ -e "$work/control/$script" ] && fail "unexpected maintainer script $script"
done
grep -vE '^\s*#' "$work/control/postinst" | grep -qE '\b(chmod|chown|rm|mv|sysctl)\b' &&
  fail "postinst changes more than the capability"

# ---- lintian -------------------------------------------------------------------------------
lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || fail "lintian: $(cat "$work/lintian.log")"
grep -E '^E: ' "$work/lintian.log" >&2 && fail "lintian reports errors"

# ---- hardening -----------------------------------------------------------------------------
. "$(dirname "$0")/hardening.sh"
check_hardening "$deb" "$work/tree" "$work" usr/bin/kvz usr/bin/kvz-report

# ---- install and remove, in a throw-away copy of this machine ---------------------------------
# install_in_copy RANGE: prints the capability of /usr/bin/kvz after installing, then checks
# that removing the package leaves the copy as it was.
install_in_copy() {
  KVZ_DEB="$deb" KVZ_RANGE="$1" KVZ_WORK="$work" unshare --mount --net --propagation private -- bash -c '
    set -euo pipefail
    ip link set lo up
    sysctl -q -w net.ipv4.ping_group_range="$KVZ_RANGE"
    layers="$KVZ_WORK/layers-${KVZ_RANGE// /-}" root="$KVZ_WORK/root-${KVZ_RANGE// /-}"
    mkdir -p "$layers" "$root"
    # The changes live on a tmpfs: a layer on the same file system as / would overlap it.
    mount -t tmpfs tmpfs "$layers"
    mkdir "$layers/upper" "$layers/work"
    mount -t overlay overlay -o "lowerdir=/,upperdir=$layers/upper,workdir=$layers/work" "$root"
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount -t tmpfs tmpfs "$root/tmp"
    cp "$KVZ_DEB" "$root/tmp/kvz.deb"
    chroot "$root" dpkg -s kvz >/dev/null 2>&1 && { echo "kvz is installed already" >&2; exit 1; }
    chroot "$root" dpkg -i /tmp/kvz.deb >"$KVZ_WORK/dpkg-install.log" 2>&1 ||
      { cat "$KVZ_WORK/dpkg-install.log" >&2; exit 1; }
    echo "capability: $(chroot "$root" getcap /usr/bin/kvz | sed "s|^/usr/bin/kvz ||")"
    chroot "$root" dpkg -L kvz >"$KVZ_WORK/listed"
    chroot "$root" dpkg -r kvz >"$KVZ_WORK/dpkg-remove.log" 2>&1 ||
      { cat "$KVZ_WORK/dpkg-remove.log" >&2; exit 1; }
    umount "$root/tmp"
    umount -R "$root/dev"
    umount "$root/proc"
    # What the two steps changed: only the package database, logs and caches that are rebuilt
    # to the same bytes. Anything else (a file left, one changed, one removed) is reported.
    cd "$layers/upper"
    find . -mindepth 1 \( -path ./var/lib/dpkg -o -path ./var/log -o -path ./var/cache \
      -o -path ./tmp -o -path ./proc -o -path ./dev \) -prune -o -print | while read -r path; do
      real="/${path#./}"
      if [ -c "$path" ] && [ "$(stat -c %t%T "$path")" = 00 ]; then
        echo "left: $real was removed"
      elif [ -d "$path" ]; then
        [ -d "$real" ] || echo "left: directory $real"
      elif [ ! -e "$real" ]; then
        echo "left: $real"
      elif ! cmp -s "$path" "$real"; then
        echo "left: $real was changed"
      fi
    done
  '
}

for range in "1 0" "0 2147483647"; do
  result="$(install_in_copy "$range" 2>&1)" || { fail "dpkg in the copy (range $range): $result"; continue; }
  capability="$(sed -n 's/^capability: //p' <<<"$result")"
  case "$range" in
    "1 0") [ "$capability" = "cap_net_raw=ep" ] ||
      fail "ping sockets closed to users (range $range): /usr/bin/kvz has '$capability', not cap_net_raw=ep" ;;
    *) [ -z "$capability" ] || fail "ping sockets open to all (range $range): /usr/bin/kvz has '$capability'" ;;
  esac
  grep '^left: ' <<<"$result" >&2 && fail "removal left the copy changed (range $range)"
  grep -qx /usr/bin/kvz "$work/listed" || fail "dpkg -L does not list /usr/bin/kvz"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package $(basename "$deb"): $(wc -l <"$work/files") files, installed and removed cleanly"
