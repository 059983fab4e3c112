#!/usr/bin/env bash
# Sets up a Debian 12 machine for Kivra, builds it, then either starts the program ("run")
# or runs the whole test suite ("test"). Run as root; it installs only what is missing.
set -euo pipefail

mode=${1:-}
case "$mode" in
run | test) ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac

top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# What building needs, then what the tests' real peers need.
build_packages=(build-essential cmake ninja-build pkg-config qt6-base-dev libjpeg62-turbo-dev)
test_packages=(libgtest-dev clang-format iproute2 dnsmasq-base procps xvfb xfonts-base x11-utils
    xdotool trayer poppler-utils tinyproxy python3 iputils-ping traceroute openbsd-inetd fingerd
    dpkg-dev desktop-file-utils libcap2-bin file)

want=("${build_packages[@]}")
[ "$mode" = test ] && want+=("${test_packages[@]}")

missing=()
for pkg in "${want[@]}"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Qt wants a private runtime folder; a root shell or a CI runner often has none.
if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "$XDG_RUNTIME_DIR" ]; then
    export XDG_RUNTIME_DIR=/tmp/kivra-runtime-$(id -u)
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 0700 "$XDG_RUNTIME_DIR"
fi

jobs=$(nproc)

if [ "$mode" = run ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIVRA_TESTS=OFF \
        -DKIVRA_TEST_HOOKS=OFF
    cmake --build build -j "$jobs"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        echo "No display found: starting Kivra on Qt's offscreen platform." >&2
        export QT_QPA_PLATFORM=offscreen
    fi
    exec ./build/kivra
fi

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKIVRA_WERROR=ON -DKIVRA_HARDEN=ON -DKIVRA_SANITIZE=ON
cmake --build build-test -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-test
ctest --output-on-failure -j "$jobs" --timeout 300
