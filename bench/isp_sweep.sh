#!/usr/bin/env bash
# The ISP Tree's sweep of a /24 against a name server that answers every query 20 ms late, beside
# nmap's list scan (nmap -sL -R) against the same server, in a network namespace of its own:
#     bash bench/isp_sweep.sh BUILD_FOLDER
# dnsmasq holds the block's names; the benchmark program (bench/isp_sweep.cpp) puts its own
# 20 ms delay in front of it. Needs root; without nmap (apt-get install nmap) its figure is
# skipped.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
program=$build/bench/helpers/isp_sweep
if [ "$(id -u)" != 0 ]; then
    echo "skipped: needs root for a network namespace"
    exit 0
fi
command -v nmap >/dev/null || echo "nmap is missing (apt-get install nmap): its figure is skipped"

ns=kivra-ispbench-$$
block=10.200.70.
cleanup() {
    if [ -n "${dnsmasq:-}" ]; then
        kill "$dnsmasq" 2>/dev/null || true
        wait "$dnsmasq" 2>/dev/null || true
    fi
    ip netns del "$ns" 2>/dev/null || true
    rm -rf "/etc/netns/$ns"
}
trap cleanup EXIT
ip netns add "$ns"
ip -n "$ns" link set lo up
mkdir -p "/etc/netns/$ns"
printf 'nameserver 127.0.0.1\noptions timeout:2 attempts:2\n' >"/etc/netns/$ns/resolv.conf"
printf '127.0.0.1 localhost\n' >"/etc/netns/$ns/hosts"

# Every third address of the block has a name; the rest are "not found".
records=()
for n in $(seq 1 3 255); do
    records+=("--host-record=host-$n.isp.test,$block$n")
done
ip netns exec "$ns" dnsmasq -k -C /dev/null --no-resolv --no-hosts --pid-file= \
    --listen-address=127.0.0.1 --bind-interfaces --port=5353 \
    --local=/isp.test/ --local=/in-addr.arpa/ "${records[@]}" &
dnsmasq=$!
for _ in $(seq 50); do
    ip netns exec "$ns" ss -Hlun 'sport = :5353' | grep -q . && break
    sleep 0.1
done
XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/kivra-runtime-0} ip netns exec "$ns" \
    "$program" 127.0.0.1 5353 "${block}40"
