#!/bin/sh
# The layer check must catch a climb: a copy of the tree with one planted
# include of the listener in the caller's layer fails, and the tree as it
# is passes.
set -eu
root=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
python3 "$root/cmake/check_layers.py" "$root"
mkdir -p "$scratch/host/pbhost/caller" "$scratch/host/pbhost/server"
: > "$scratch/host/pbhost/server/listener.h"
printf '#include "host/pbhost/server/listener.h"\n' > "$scratch/host/pbhost/caller/planted.h"
if python3 "$root/cmake/check_layers.py" "$scratch" > "$scratch/out"; then
  echo "a climbing include was not caught" >&2
  exit 1
fi
grep -q 'host/pbhost/caller/planted.h:1: caller -> server' "$scratch/out"
