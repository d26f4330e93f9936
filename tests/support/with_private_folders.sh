#!/bin/sh
# Runs a command with a home, data and configuration folder of its own, emptied first: nothing a test (or a
# host it starts, which inherits them) writes reaches the user's folders or the next run.
# Usage: with_private_folders.sh <folder> <command> [args...]
set -eu
folder=$1
shift
rm -rf "$folder"
mkdir -p "$folder/home" "$folder/data" "$folder/config"
HOME=$folder/home
XDG_DATA_HOME=$folder/data
XDG_CONFIG_HOME=$folder/config
export HOME XDG_DATA_HOME XDG_CONFIG_HOME
exec "$@"
