#!/usr/bin/env bash
# Set up, build and run every test: each test on its own through ctest, then
# each test binary whole as one process in random order (repeated), so that
# state left behind by one test cannot hide in the other's isolation.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh"
cd "$root/build"
status=0
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@" || status=1

whole() {
    local binary=$1
    shift
    echo "== $binary whole, shuffled $*"
    if ! "./$binary" --gtest_shuffle --gtest_brief=1 "$@"; then
        echo "== $binary failed when run whole (the seed above repeats the order)"
        status=1
    fi
}
whole support_tests --gtest_repeat=2
whole launcher_tests --gtest_repeat=2
whole task_tsan_tests --gtest_repeat=2
# The end-to-end runs start the real program many times: shuffled once.
whole e2e_tests
whole steam_tests
whole update_crash_tests
exit $status
