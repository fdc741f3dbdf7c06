#!/usr/bin/env bash
# The demo: index the sample library, then run a BBS node with the
# scroller on its main menu. More nodes for trying the node events, each
# in another terminal on the same machine:
#   NODE=2 make demo            (of NODES=2, the default)
#   NODES=4 NODE=3 make demo    (every node of one demo with the same NODES)
set -euo pipefail

build=${1:-build}
node=${NODE:-1}
nodes=${NODES:-2}
demo=$build/demo
bin=$build/bin

if ! [[ $nodes =~ ^[0-9]+$ ]] || ((nodes < 1 || nodes > 250)); then
  echo "demo: NODES is a number of nodes from 1 to 250, not '$nodes'" >&2
  exit 2
fi
if ! [[ $node =~ ^[0-9]+$ ]] || ((node < 1 || node > nodes)); then
  echo "demo: NODE is a node number from 1 to NODES ($nodes), not '$node'" >&2
  exit 2
fi

mkdir -p "$demo/events"
cp samples/glidran.gld "$demo/glidran.gld"
cp samples/glidran.ini "$demo/glidran.ini"
peers=()
for ((n = 1; n <= nodes; n++)); do
  mkdir -p "$demo/node$n"
  cp samples/HANGUP.ASC "$demo/node$n/"
  ((n == node)) || peers+=(--peer "$n=$demo/node$n")
done

# What an earlier run left for this node is stale: its events and a
# hang-up request. Events for the other nodes are theirs to clear.
find "$demo/events" -maxdepth 1 -type f -name "*.$node" -delete
rm -f "$demo/node$node/HANGUP.NOW"

if [[ $node == 1 ]]; then
  "$bin/glxidx" -s "$demo/glidran"
  sleep 2
fi

exec "$bin/pbhost" --menu --node "$node" --nodes "$nodes" --user "Demo Caller $node" \
  --host-dir "$demo/node$node" --drive "G=$demo/events" "${peers[@]}" \
  "$bin/glidran.pex" -s "$demo/glidran" -i "$demo/glidran.ini"
