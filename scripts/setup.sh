#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing. Idempotent and
# quick when everything is there.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config python3
  gcc-arm-none-eabi libnewlib-arm-none-eabi libstdc++-arm-none-eabi-newlib
  libunicorn-dev libelf-dev libdw-dev libcli11-dev libgtest-dev
  clang libclang-rt-14-dev clang-format
  gdb-multiarch picocom socat sigrok-cli valgrind lcov
  libxml2-utils qemu-system-arm libxbyak-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
