#!/usr/bin/env bash
# Sets up, builds and runs VESK's main job on the shipped example, in
# ./example-run: the demonstration writes its example spectrum and prints the
# command that fits it; the test-data tool writes the synthetic library the
# spectrum was made from; and the printed command runs with its base library
# (-b) replaced by that library. Only the program and the tool are built.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" vesk_example
run="$root/example-run"
# From an empty directory every time: the placeholder an earlier run left
# would make this run skip the spectrum as done.
rm -rf "$run"
mkdir -p "$run"
cd "$run"
# The demonstration asks before it writes the example spectrum.
demo="$(echo yes | "$root/build/VESK" -demo)"
printf '%s\n' "$demo"
command="$(printf '%s\n' "$demo" | grep -m1 '^\./VESK -i ')"
"$root/build/tools/vesk_make_testdata" --example synthetic
args="${command#./VESK }"
args="${args/-b BasesDir\/Base.BC03.S/-b synthetic/base/base_list.txt}"
if [[ "$args" != *"-b synthetic/base/base_list.txt"* ]]; then
  echo "example.sh: the demonstration's command names no base library to replace: $command" >&2
  exit 1
fi
echo "Running: build/VESK $args"
# shellcheck disable=SC2086  # the printed command's words, as a shell splits them
"$root/build/VESK" $args
