# Sourced inside scripts/sandbox.sh: builds test topologies of several namespaces.
# Every name and address is checked against the test ranges before anything is made.

[ "${MORVEX_SANDBOX:-}" = 1 ] || { echo "sandbox-lib: only inside scripts/sandbox.sh" >&2; return 1 2>/dev/null || exit 1; }

# sandbox_bridge NAME ADDRESS/PREFIX: a bridge in this (the computer's) namespace.
sandbox_bridge() {
    local br=$1 addr=$2
    case $addr in 10.77.*) ;; *) echo "sandbox-lib: $addr is outside 10.77.0.0/16" >&2; return 1 ;; esac
    # A hardware address of its own (from its name): a bridge without one takes the lowest of its ports' and
    # changes it when a host with a lower one joins, leaving the hosts' neighbour entries for it stale.
    local sum
    sum=$(printf '%s' "$br" | cksum | cut -d' ' -f1)
    ip link add "$br" address "$(printf '02:77:%02x:%02x:%02x:%02x' $((sum >> 24 & 255)) $((sum >> 16 & 255)) \
        $((sum >> 8 & 255)) $((sum & 255)))" type bridge
    ip addr add "$addr" dev "$br"
    ip link set "$br" up
}

# sandbox_add_host NAME ADDRESS/PREFIX BRIDGE: a namespace NAME joined to BRIDGE through a veth pair.
sandbox_add_host() {
    local name=$1 addr=$2 br=$3
    case $addr in 10.77.*) ;; *) echo "sandbox-lib: $addr is outside 10.77.0.0/16" >&2; return 1 ;; esac
    ip netns add "$name"
    ip link add "pn${name}" type veth peer name pn0 netns "$name"
    ip link set "pn${name}" master "$br" up
    ip -n "$name" link set lo up
    ip -n "$name" addr add "$addr" dev pn0
    ip -n "$name" link set pn0 up
}
