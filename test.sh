#!/usr/bin/env bash
# Set up, build and run every test: each test on its own through ctest, then
# each test binary whole as one process in random order (repeated), so that
# state left behind by one test cannot hide in the other's isolation.
# The tests run in a network namespace of their own where only loopback can
# be reached, when the machine allows one; the set-up (packages, Dear ImGui,
# the build) runs before, outside it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
if [ "${MIRVEL_TEST_NETNS:-}" != inside ]; then
  "$root/scripts/setup.sh"
  # Root needs no user namespace (and keeps every user id for the tests that
  # act as another user); anyone else maps themselves to root in one.
  if [ "$(id -u)" = 0 ]; then netns=(unshare -n); else netns=(unshare -rn); fi
  if command -v ip >/dev/null 2>&1 && "${netns[@]}" ip link set lo up >/dev/null 2>&1; then
    echo "== tests run in a network namespace of their own: only loopback can be reached"
    exec "${netns[@]}" env MIRVEL_TEST_NETNS=inside sh -c 'ip link set lo up && exec "$0" "$@"' "$root/test.sh" "$@"
  fi
  echo "== no network namespace here: the tests run on the machine's network, kept off it by the stand-ins alone"
fi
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
