#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the run command need. Idempotent.
set -euo pipefail

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache lld
    clang libclang-rt-dev
    juce-modules-source fst-dev dpf-source
    libgtest-dev libbenchmark-dev
    xvfb xserver-xephyr xauth x11-utils evilwm valgrind libx11-dev libxtst-dev
    fonts-manrope pngquant optipng
    iproute2 util-linux
    libcurl4-openssl-dev
    python3 openssl ca-certificates
    qtractor ardour
)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
