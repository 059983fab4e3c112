#!/usr/bin/env bash
# Fails when a C++ source of the project differs from what .clang-format makes of it, naming
# each such file; `clang-format -i FILE` fixes one.
set -euo pipefail
top=$1
cd "$top"
mapfile -t sources < <(find main.cpp app antiidle tools net dialup ui tests bench data/generate \
    -name '*.cpp' -o -name '*.h' 2>/dev/null | sort)
status=0
for source in "${sources[@]}"; do
    if ! clang-format --dry-run -Werror "$source" >/dev/null 2>&1; then
        echo "not formatted: $source" >&2
        status=1
    fi
done
echo "${#sources[@]} sources checked"
exit $status
