#!/usr/bin/env bash
# Sets up, builds and runs VESK's main job on the shipped example, in
# ./example-run: the demonstration writes its example spectrum, the test-data
# tool writes a small synthetic base library, and VESK runs on the spectrum
# with that library.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh"
run="$root/example-run"
# From an empty directory every time: the placeholder an earlier run left
# would make this run skip the spectrum as done.
rm -rf "$run"
mkdir -p "$run"
cd "$run"
# The demonstration asks before it writes the example spectrum.
echo yes | "$root/build/VESK" -demo
"$root/build/tools/vesk_make_testdata" synthetic >/dev/null
"$root/build/VESK" -i 0267.51608.173.7xt -b synthetic/base/base_list.txt
