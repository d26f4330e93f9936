#!/usr/bin/env bash
# Installs what is missing, builds, and starts the standalone program inside a throw-away network sandbox,
# beside one simulated MORVEX unit on a private test network (10.77.0.0/24). Nothing leaves this machine.
#
#   scripts/run.sh [--seconds N]     (N bounds the run; default: until the window is closed)
#
# Uses your X display when DISPLAY is set, else a virtual one (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=""
if [ "${1:-}" = "--seconds" ]; then seconds=$2; fi

if [ "${MORVEX_SANDBOX:-}" != 1 ]; then
    bash scripts/setup.sh
    BUILD_DIR=${BUILD_DIR:-build}
    cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} >/dev/null
    cmake --build "$BUILD_DIR" --target Morvexv2_Standalone device-sim
    export MORVEX_RUN_BUILD_DIR=$(cd "$BUILD_DIR" && pwd)
    exec scripts/sandbox.sh "$0" "$@"
fi

# Inside the sandbox from here on.
source scripts/sandbox-lib.sh
build=$MORVEX_RUN_BUILD_DIR
standalone=$(find "$build/Morvexv2_artefacts" -type f -path '*Standalone/Morvexv2' | head -n 1)
sim=$(find "$build/tools/device-sim" -maxdepth 1 -type f -name device-sim | head -n 1)

sandbox_bridge pnbr0 10.77.0.1/24
sandbox_add_host unit1 10.77.0.11/24 pnbr0

# The unit: HTTP on 8080 (the program is told with KOV_DEVICE_HTTP_PORT), stream on 50005.
ip netns exec unit1 env MORVEX_SANDBOX=1 "$sim" --bind 10.77.0.11 --http-port 8080 --serial MVX0000001 \
    --broadcast 10.77.0.255 ${seconds:+--seconds "$seconds"} &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null || true' EXIT

export KOV_DEVICE_HTTP_PORT=8080
program=("$standalone")
[ -z "$seconds" ] || program=(timeout "$seconds" "$standalone")
if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
    "${program[@]}" || true
else
    xvfb-run -a "${program[@]}" || true
fi
