#!/bin/sh
# Runs a command in a fresh network namespace that has only loopback, so that nothing the plug-in or the
# program sends can leave the machine. Exits 77 (skipped) when such a namespace cannot be made or checked.
set -u

if [ -z "${MORVEX_OUTER_NETNS:-}" ]; then
    MORVEX_OUTER_NETNS=$(readlink /proc/self/ns/net) || exit 77
    export MORVEX_OUTER_NETNS
    # Probe first: a failing unshare must read as "skipped", never as running in the host namespace.
    for flags in "--net" "--user --map-root-user --net"; do
        # shellcheck disable=SC2086
        if unshare $flags true 2>/dev/null; then
            exec unshare $flags -- "$0" "$@"
        fi
    done
    echo "in_private_network: cannot create a network namespace; skipping" >&2
    exit 77
fi

if [ "$(readlink /proc/self/ns/net)" = "$MORVEX_OUTER_NETNS" ]; then
    echo "in_private_network: still in the outer network namespace; refusing" >&2
    exit 77
fi
ip link set lo up 2>/dev/null || { echo "in_private_network: cannot bring lo up" >&2; exit 77; }
others=$(ip -o link show | awk -F': ' '{ sub(/@.*/, "", $2); print $2 }' | grep -v '^lo$' || true)
if [ -n "$others" ]; then
    echo "in_private_network: unexpected interfaces: $others" >&2
    exit 77
fi
unset MORVEX_OUTER_NETNS
exec "$@"
