#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# skipping those already installed. Run as root, or as a user with sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libsdl1.2-dev libsdl-image1.2-dev libsdl-mixer1.2-dev zlib1g-dev libenet-dev
  libglu1-mesa-dev libgl1-mesa-dri libx11-dev
  libgtest-dev xvfb xauth mesa-utils python3-pil fonts-dejavu-core clang libclang-rt-14-dev python3
  tcl lua5.4 iproute2 util-linux
  # test oracles of the model loaders: real md2 and md3 files and an independent reader
  assimp-testmodels openarena-081-players assimp-utils unzip
  # the ray-cast benchmark's reference
  libembree-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
