#!/bin/sh
# Runs one fuzzer for a bounded time over a copy of its seed corpus (the checkout is never written), inside
# a private network namespace: the fuzzers open no sockets, but the processor they drive holds the
# networking objects, and nothing may ever leave this machine.
#
#   run_fuzzer.sh FUZZER CORPUS_DIR WORK_DIR SECONDS [libFuzzer options...]
#
# A finding exits 1: libFuzzer's own 77 is the tests' "skipped" code.
set -eu
[ $# -ge 4 ] || { echo "usage: $0 fuzzer corpus work seconds [options...]" >&2; exit 2; }
fuzzer=$1 corpus=$2 work=$3 seconds=$4
shift 4

rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
if [ -d "$corpus" ]; then
    cp -R "$corpus"/. "$work/corpus/"
fi

here=$(cd "$(dirname "$0")" && pwd)
exec "$here/../smoke/in_private_network.sh" "$fuzzer" -max_total_time="$seconds" -error_exitcode=1 -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
