#!/usr/bin/env bash
# The Debian package: built with cpack from the build folder, its files listed, its desktop entry
# validated, then installed with apt on this machine, started, and purged again.
# Usage: package.sh <build folder>. Needs root (skips with status 77 otherwise).
source "$(dirname "$0")/common.sh"
build=$1

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate apt-get; do
    type -P "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
if dpkg-query -W -f='${Status}' kivra 2>/dev/null | grep -q 'install ok installed'; then
    skip "a kivra package is installed on this machine already; it is left alone"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kivra-package.XXXXXX")
installed=no
cleanup() {
    if [ "$installed" = yes ]; then
        DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kivra >"$work/purge.log" 2>&1 ||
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
for path in /usr/bin/kivra /usr/lib/kivra/kivra /usr/lib/kivra/Help.hlp /usr/lib/kivra/clspin.avi \
    /usr/share/applications/kivra.desktop; do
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
for library in libqt6widgets6 libqt6network6 libjpeg62-turbo libc6; do
    grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
grep -q libcap2-bin <<<"$depends" || fail "Depends lacks libcap2-bin, which the post-install step needs"
dpkg-deb -e "$package" "$work/control"
grep -q 'setcap cap_net_raw+ep "/usr/lib/kivra/kivra"' "$work/control/postinst" ||
    fail "the post-install step gives no cap_net_raw"

dpkg-deb -x "$package" "$work/tree"
desktop-file-validate "$work/tree/usr/share/applications/kivra.desktop" ||
    fail "desktop-file-validate refuses the entry"

# ---- Installed with apt, started, purged -----------------------------------------------------
installed=yes
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$package" >"$work/apt.log" 2>&1 ||
    fail "apt-get install failed: $(tail -20 "$work/apt.log")"
getcap /usr/lib/kivra/kivra | grep -q 'cap_net_raw=ep' ||
    fail "the installed executable lacks cap_net_raw: $(getcap /usr/lib/kivra/kivra)"
version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ASAN_OPTIONS=detect_leaks=0 \
    timeout 30 /usr/bin/kivra --version 2>&1)
[ "$version" = "kivra 2.1" ] || fail "kivra --version said: $version"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kivra >"$work/purge.log" 2>&1 ||
    fail "apt-get purge failed: $(tail -5 "$work/purge.log")"
installed=no
[ ! -e /usr/lib/kivra ] && [ ! -e /usr/bin/kivra ] || fail "the purge left files behind"
echo "PASS"
