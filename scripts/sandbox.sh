#!/usr/bin/env bash
# Runs a command in a throw-away network sandbox: new mount, network and PID namespaces, only loopback up,
# and a private /run/netns so that test hosts made with `ip netns add` live and die with the sandbox.
# Nothing survives the command, or a crash of it: the PID namespace ends every process in it.
#
#   scripts/sandbox.sh <command> [args...]
#
# Inside, MORVEX_SANDBOX=1 is set. Helper: sandbox_add_host NAME ADDRESS/PREFIX [BRIDGE]
# (in scripts/sandbox-lib.sh) makes a namespace joined to a bridge on 10.77.0.0/16.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

if [ "${MORVEX_SANDBOX_INNER:-}" != 1 ]; then
    flags=(--mount --net --pid --fork --mount-proc)
    [ "$(id -u)" -eq 0 ] || flags=(--map-root-user "${flags[@]}")
    exec env MORVEX_SANDBOX_INNER=1 unshare "${flags[@]}" -- "$0" "$@"
fi

mount --make-rprivate /
mkdir -p /run/netns
mount -t tmpfs -o mode=0755 sandbox-netns /run/netns
ip link set lo up

# Verify before running anything: only loopback may be up here.
if ip -o link show up | awk -F': ' '{print $2}' | grep -v '^lo$' | grep -q .; then
    echo "sandbox: an interface other than lo is up; refusing" >&2
    exit 77
fi

export MORVEX_SANDBOX=1
"$@"
