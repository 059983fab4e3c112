#!/usr/bin/env bash
# The Debian package: built with cpack from the build folder, its files listed, its desktop entry
# validated, then installed with apt on this machine, started, and purged again.
# Usage: package.sh <build folder>. Needs root (skips with status 77 otherwise).
source "$(dirname "$0")/common.sh"
build=$1

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate apt-get readelf getcap; do
    type -P "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=120 "$@"
}
# The package this test builds carries this maintainer; one left by an earlier run that was
# killed is purged, any other kivra is left alone.
maintainer=$(sed -n 's/^set(CPACK_DEBIAN_PACKAGE_MAINTAINER "\(.*\)")$/\1/p' \
    "$build/CPackConfig.cmake")
[ -n "$maintainer" ] || fail "$build/CPackConfig.cmake names no maintainer"
# Whatever state a killed run left it in: installed, half-configured, or only its files.
state=$(dpkg-query -W -f='${db:Status-Status}' kivra 2>/dev/null)
if [ -n "$state" ] && [ "$state" != not-installed ]; then
    [ "$(dpkg-query -W -f='${Maintainer}' kivra)" = "$maintainer" ] ||
        skip "a kivra package of someone else is installed on this machine; it is left alone"
    echo "purging the kivra package an earlier run left installed"
    apt_get purge -y -qq kivra >/dev/null 2>&1 || fail "cannot purge the kivra an earlier run left"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kivra-package.XXXXXX")
installed=no
cleanup() {
    if [ "$installed" = yes ]; then
        apt_get purge -y -qq kivra >"$work/purge.log" 2>&1 ||
            echo "purging kivra failed: $(tail -5 "$work/purge.log")" >&2
    fi
    rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake") >"$work/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -20 "$work/cpack.log")"
package=$(ls "$work"/out/kivra_*.deb 2>/dev/null | head -1)
[ -n "$package" ] || fail "cpack made no kivra_*.deb: $(ls "$work/out")"
echo "package: $(basename "$package")"

# ---- What it holds ---------------------------------------------------------------------------
listing=$(dpkg-deb -c "$package")
files=$(awk '{ print $6 }' <<<"$listing" | sed 's|^\./|/|')
for path in /usr/bin/kivra /usr/lib/kivra/kivra /usr/lib/kivra/kivra-icmp-socket \
    /usr/lib/kivra/Help.hlp /usr/lib/kivra/clspin.avi /usr/share/applications/kivra.desktop; do
    grep -qx "$path" <<<"$files" || fail "$path is not in the package"
done
for side in 16 22 24 32 48 64 128 256; do
    grep -qx "/usr/share/icons/hicolor/${side}x${side}/apps/kivra.png" <<<"$files" ||
        fail "the ${side}x${side} icon is not in the package"
done
grep -q '/usr/bin/kivra -> \.\./lib/kivra/kivra$' <<<"$listing" || fail "/usr/bin/kivra is no relative link"

control=$(dpkg-deb -f "$package")
echo "$control"
depends=$(dpkg-deb -f "$package" Depends)
# Found by dpkg-shlibdeps, not written by hand.
for library in libqt6widgets6 libqt6gui6 libqt6network6 libjpeg62-turbo libc6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -q libcap2-bin <<<"$depends" || fail "Depends lacks libcap2-bin, which the post-install step needs"
dpkg-deb -e "$package" "$work/control"
grep -q 'setcap cap_net_raw+ep "/usr/lib/kivra/kivra-icmp-socket"' "$work/control/postinst" ||
    fail "the post-install step gives the helper no cap_net_raw"
if grep -q '/usr/lib/kivra/kivra"' "$work/control/postinst"; then
    fail "the post-install step touches the program itself"
fi

dpkg-deb -x "$package" "$work/tree"
# The program that may hold a capability links no Qt, which would load plugins into it.
if readelf -d "$work/tree/usr/lib/kivra/kivra-icmp-socket" | grep NEEDED | grep -qi qt; then
    fail "the ICMP socket helper links Qt"
fi
desktop-file-validate "$work/tree/usr/share/applications/kivra.desktop" ||
    fail "desktop-file-validate refuses the entry"

# ---- Installed with apt, started, purged -----------------------------------------------------
installed=yes
apt_get install -y -qq "$package" >"$work/apt.log" 2>&1 ||
    fail "apt-get install failed: $(tail -20 "$work/apt.log")"
# The helper alone holds a capability, and only that one.
capabilities=$(getcap -r /usr/lib/kivra)
[ "$capabilities" = "/usr/lib/kivra/kivra-icmp-socket cap_net_raw=ep" ] ||
    fail "the installed capabilities are not cap_net_raw on the helper alone: $capabilities"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 \
    timeout 30 /usr/bin/kivra --version 2>&1)
[ "$version" = "kivra 2.1" ] || fail "kivra --version said: $version"
apt_get purge -y -qq kivra >"$work/purge.log" 2>&1 ||
    fail "apt-get purge failed: $(tail -5 "$work/purge.log")"
installed=no
[ ! -e /usr/lib/kivra ] && [ ! -e /usr/bin/kivra ] || fail "the purge left files behind"
echo "PASS"
