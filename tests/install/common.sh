# Sourced by the install tests: failing with a reason, and skipping (status 77) where they
# cannot run.
set -u

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
skip() {
    echo "SKIP: $*"
    exit 77
}
