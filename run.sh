#!/usr/bin/env bash
# Set up, build and start the launcher. Extra arguments go to the launcher.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/setup.sh" --target mirvel_launcher
exec "$root/build/mirvel_launcher" "$@"
