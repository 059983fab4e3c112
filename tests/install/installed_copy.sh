#!/usr/bin/env bash
# The program installed with `cmake --install` into a prefix owned by root, run as the
# unprivileged user nobody inside a network namespace of its own: where the files go, and how
# its pings fare with and without the rights Linux grants for them (the raw-socket right goes to
# the small helper beside the executable). The program is driven by
# its test drive (KIVRA_TEST_DRIVE): start-up, one ping, a server list and a log line written,
# Exit.
# Usage: installed_copy.sh <build folder>. Needs root and a build with the test drive (skips
# with status 77 otherwise).
source "$(dirname "$0")/common.sh"
build=$1

[ "$(id -u)" -eq 0 ] || skip "installing for another user and making a network namespace need root"
grep -qx 'KIVRA_TEST_HOOKS:BOOL=ON' "$build/CMakeCache.txt" ||
    skip "the build has no test drive to run the program by (configure with -DKIVRA_TEST_HOOKS=ON)"
for tool in ip setpriv setcap getcap; do
    type -P "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kivra-install.XXXXXX")
namespace=kivra-install-$$
cleanup() {
    ip netns delete "$namespace" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
chmod 0755 "$work"

# ---- The installed tree ----------------------------------------------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install failed: $(tail -5 "$work/install.log")"
chmod -R go-w "$prefix"
program=$prefix/lib/kivra/kivra
helper=$prefix/lib/kivra/kivra-icmp-socket
expected=(bin/kivra lib/kivra/kivra lib/kivra/kivra-icmp-socket lib/kivra/Help.hlp
    lib/kivra/clspin.avi share/applications/kivra.desktop)
for side in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${side}x${side}/apps/kivra.png")
done
installed=$(cd "$prefix" && find . \( -type f -o -type l \) -printf '%P\n' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
[ "$installed" = "$wanted" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$wanted") <(echo "$installed"))"
[ "$(readlink "$prefix/bin/kivra")" = ../lib/kivra/kivra ] ||
    fail "bin/kivra is not a relative link to lib/kivra/kivra: $(readlink "$prefix/bin/kivra")"
for side in 16 48 256; do
    file "$prefix/share/icons/hicolor/${side}x${side}/apps/kivra.png" | grep -q "$side x $side" ||
        fail "the ${side}x${side} icon has another size"
done
grep -qx 'Exec=kivra' "$prefix/share/applications/kivra.desktop" || fail "the desktop entry starts no kivra"
before=$(cd "$prefix" && find . -printf '%P %m %s\n' | sort)

# ---- The user and the place it runs in -------------------------------------------------------
user=nobody
group=$(id -gn "$user")
gid=$(id -g "$user")
home=$work/home
mkdir -m 0700 "$home" "$home/runtime"
chown -R "$user:$group" "$home"
ip netns add "$namespace" || fail "cannot make the network namespace $namespace"
ip netns exec "$namespace" ip link set lo up || fail "cannot bring up loopback in $namespace"
ping_range() { ip netns exec "$namespace" sysctl -qw net.ipv4.ping_group_range="$1" || fail "sysctl"; }

# Runs the installed program as the user through its link, without a display; its output lands
# in $output.
run_as_user() {
    output=$(ip netns exec "$namespace" setpriv --reuid="$user" --regid="$gid" --clear-groups \
        --inh-caps=-all env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/runtime" \
        QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
        KIVRA_TEST_DRIVE=127.0.0.1 timeout 120 "$prefix/bin/kivra" 2>&1)
    status=$?
    echo "--- $1:"
    echo "$output"
    [ "$status" -eq 0 ] || fail "$1: the program ended with status $status"
    grep -qx 'portable: no' <<<"$output" || fail "$1: the installed copy ran as a portable one"
}

# ---- Files in the user's folders, with the ping range open for the user's group -------------
ping_range "$gid $gid"
run_as_user "ping range open"
grep -q '^ping: 127.0.0.1 replied in' <<<"$output" || fail "the ping failed with the range open"
if grep -q '^box:' <<<"$output"; then fail "start-up asked a question with the range open"; fi

config=$home/.config/kivra
check_mode() {
    [ "$(stat -c '%a %U' "$1")" = "$2 $user" ] || fail "$1 is $(stat -c '%a %U' "$1"), not $2 $user"
}
check_mode "$config" 700
check_mode "$config/kivra2.ini" 600
grep -q '^\[Anti-Idle Options\]' "$config/kivra2.ini" || fail "Exit saved incomplete settings"
[ "$(tr -d '\r' <"$config/Servers.dat")" = 127.0.0.1 ] || fail "the server list is not in $config"
grep -q 'test drive' "$home/.local/state/kivra/AI_Log.txt" || fail "the log is not in the state folder"
[ -d "$home/.cache/kivra" ] || fail "the cache folder was not made"
after=$(cd "$prefix" && find . -printf '%P %m %s\n' | sort)
[ "$before" = "$after" ] || fail "the program wrote beside its executable:
$(diff <(echo "$before") <(echo "$after"))"

# ---- With the range closed, the message names the remedy --------------------------------------
ping_range "1 0"
run_as_user "ping range closed"
grep -q '^box: Unable to find icmp.dll' <<<"$output" || fail "start-up did not say that ICMP is missing"
grep -q "^ping: Unable to get ping handle: .*net.ipv4.ping_group_range.*sudo setcap cap_net_raw+ep $helper\.\$" \
    <<<"$output" || fail "the failed ping does not name the remedy"

# ---- With the range closed and the raw-socket right on the helper, never on the program ------
setcap cap_net_raw+ep "$helper" || fail "setcap failed"
run_as_user "ping range closed, cap_net_raw on the helper"
grep -q '^ping: 127.0.0.1 replied in' <<<"$output" || fail "the ping failed with cap_net_raw on the helper"
[ -z "$(getcap "$program")" ] || fail "the program itself has a capability: $(getcap "$program")"
echo "PASS"
