#!/usr/bin/env bash
# The demo: index the sample library, then run a BBS node with the
# scroller on its main menu. A second node for trying the node events:
#   NODE=2 make demo     (in another terminal, same machine)
set -euo pipefail

build=${1:-build}
node=${NODE:-1}
demo=$build/demo
bin=$build/bin

mkdir -p "$demo/events" "$demo/node1" "$demo/node2"
cp samples/glidran.gld "$demo/glidran.gld"
cp samples/glidran.ini "$demo/glidran.ini"
cp samples/HANGUP.ASC "$demo/node1/" 2>/dev/null || true
cp samples/HANGUP.ASC "$demo/node2/" 2>/dev/null || true

if [[ $node == 1 ]]; then
  "$bin/glxidx" -s "$demo/glidran"
  sleep 2
fi

other=$((3 - node))
exec "$bin/pbhost" --menu --node "$node" --nodes 2 --user "Demo Caller $node" \
  --host-dir "$demo/node$node" --drive "G=$demo/events" --peer "$other=$demo/node$other" \
  "$bin/glidran.pex" -s "$demo/glidran" -i "$demo/glidran.ini"
