#!/usr/bin/env bash
# Installs the Debian 12 packages the build and the tests need, when any is missing.
# Sourced by demo.sh and test.sh; safe to run again.
set -euo pipefail

KMQ_PACKAGES=(cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
  libsqlite3-dev libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libcrypt-dev libssl-dev clang
  libclang-rt-14-dev clang-format poppler-utils dpkg-dev file lintian desktop-file-utils man-db
  python3)  # python3: the layering test (tests/layering)

kmq_install_deps() {
  local missing=()
  for p in "${KMQ_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
}
