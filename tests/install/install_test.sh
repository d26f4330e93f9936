#!/bin/sh
# Installs the deliverables as a user and as a system package would (into temporary roots) and loads the
# installed plug-ins with qtractor's and Ardour's scanners and with our CLAP host. Loading a plug-in runs it:
# the caller runs this in a private network namespace, under Xvfb.
# Usage: install_test.sh <build dir> <qtractor scanner> <ardour lib dir> <clap host tests>   (77 = skipped)
set -u
build=$1 qtractor=$2 ardour=$3 claphost=$4
smoke=$(cd "$(dirname "$0")/../smoke" && pwd)

root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
fail=0 skipped=0

# The files below <dir> must be exactly the three deliverables at these places; the last is the program.
expect_files() {
    dir=$1; shift
    for f in "$@"; do
        [ -f "$dir/$f" ] || { echo "FAIL: $dir/$f not installed"; fail=1; }
        program=$f
    done
    [ -x "$dir/$program" ] || { echo "FAIL: $dir/$program not executable"; fail=1; }
    extra=$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)
    wanted=$(printf '%s\n' "$@" | sort)
    [ "$extra" = "$wanted" ] || { printf 'FAIL: installed files:\n%s\n' "$extra"; fail=1; }
}

# A scanner that is not there skips its own check; the others still run, and the whole reads as skipped.
load() {
    "$@"
    rc=$?
    case $rc in
        0) ;;
        77) echo "skipped: $*"; skipped=1 ;;
        *) echo "FAIL ($rc): $*"; fail=1 ;;
    esac
}

echo "== for the current user"
HOME=$root/home cmake --install "$build" --component user || { echo "FAIL: user install"; exit 1; }
expect_files "$root/home" .clap/Morvexv2.clap .vst/Morvexv2.so .local/bin/Morvexv2

echo "== for the system, prefix /usr"
DESTDIR=$root/system cmake --install "$build" --prefix /usr || { echo "FAIL: system install"; exit 1; }
expect_files "$root/system" usr/lib/clap/Morvexv2.clap usr/lib/vst/Morvexv2.so usr/bin/Morvexv2

# Without a prefix: /usr, unless this build tree was configured with another one.
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if [ "$prefix" = /usr ]; then
    echo "== for the system, default prefix"
    DESTDIR=$root/default cmake --install "$build" || { echo "FAIL: default install"; exit 1; }
    expect_files "$root/default" usr/lib/clap/Morvexv2.clap usr/lib/vst/Morvexv2.so usr/bin/Morvexv2
else
    echo "skipped: the default prefix (this build tree was configured with $prefix)"
    skipped=1
fi

for pair in "$root/home/.vst/Morvexv2.so $root/home/.clap/Morvexv2.clap" \
            "$root/system/usr/lib/vst/Morvexv2.so $root/system/usr/lib/clap/Morvexv2.clap"; do
    set -- $pair
    vst=$1 clap=$2
    echo "== loading $vst and $clap"
    load sh "$smoke/qtractor_scan.sh" "$qtractor" "VST:$vst" "CLAP:$clap"
    load sh "$smoke/ardour_vst_scan.sh" "$ardour" "$vst"
    load env MORVEX_CLAP_FILE="$clap" "$claphost" \
        --gtest_filter='ClapEntry.*:ClapPlugin.ListsTheThirteenFrontPanelParameters:ClapPlugin.PassesAudioThroughUnchanged'
done

[ $fail -eq 0 ] || exit 1
[ $skipped -eq 0 ] || exit 77
echo "PASS"
