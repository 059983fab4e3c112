#!/usr/bin/env bash
# Runs every benchmark of a build folder configured with -DKIVRA_BENCH=ON and prints its figures:
#     bash bench/run.sh build-bench
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
ran=0
for program in "$build"/bench/*; do
    [ -x "$program" ] && [ -f "$program" ] || continue
    echo "== $(basename "$program")"
    "$program"
    ran=$((ran + 1))
done
for script in "$here"/*.sh; do
    [ "$(basename "$script")" = run.sh ] && continue
    [ -f "$script" ] || continue
    echo "== $(basename "$script" .sh)"
    bash "$script" "$build"
    ran=$((ran + 1))
done
echo "$ran benchmarks run"
