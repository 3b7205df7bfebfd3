#!/usr/bin/env bash
# Sets up, builds and runs VESK on the shipped example in ./example-run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
mkdir -p "$root/example-run"
cd "$root/example-run"
"$root/build/VESK" -help
