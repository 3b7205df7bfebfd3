#!/usr/bin/env bash
# Installs the Debian packages that building and testing VESK needs, when
# they are missing. Uses sudo only when not already root.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcfitsio-dev zlib1g-dev
  giza-dev
  libcminpack-dev
  libopenblas-serial-dev  # the benchmarks compare the synthesis product with its dgemm
  libgtest-dev libbenchmark-dev
  hershey-fonts-data libplplot-data
  fitsverify
  ghostscript  # the tests render the result pages with it
  fonts-dejavu-core fonts-dejavu-extra  # the pages' texts and symbols (angstrom, sun, cross)
  parallel  # GNU parallel: the cluster recipe's test runs copies with it
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  # Through env: sudo would drop a variable set in front of it.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
