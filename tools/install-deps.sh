#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-dejavu-core
  qt6-l10n-tools qt6-translations-l10n locales
  googletest libgtest-dev
  binutils-m68hc1x
  libcli11-dev nlohmann-json3-dev
  clang libclang-rt-14-dev
  xvfb xauth
  g++-mingw-w64-x86-64 wine wine64 python3
  ser2net
)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${packages[@]}"
