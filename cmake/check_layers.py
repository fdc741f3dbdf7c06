#!/usr/bin/env python3
"""Fails when an include climbs a layer of pbhost.

Run by every build (host/pbhost/CMakeLists.txt) and by ctest. Each source file belongs to the layer of the longest folder prefix below;
every quoted include it has must name a file of its own layer or of one the
layer may include. Usage: check_layers.py SOURCE_ROOT. Exit 0: every include
points down; 1: each climbing include printed as FILE:LINE: FROM -> TO.
"""
import pathlib
import re
import sys

PLATFORM = ("common/", "dos/", "term/", "ini/", "net/", "users/", "host/api/")
P = "host/pbhost/"

# Layer -> the folders of its files (prefixes from the source root).
FOLDERS = {
    "platform": PLATFORM,
    "metrics": (P + "metrics/",),
    "log": (P + "log/",),
    "testmode": (P + "testmode/",),
    "caller": (P + "caller/",),
    "runtime": (P + "runtime/",),
    "node": (P + "node/",),
    "server": (P + "server/",),
    "cli": (P + "cli/",),
    "main": (P + "main.cpp",),
}
# Layer -> the layers below it that it may include (besides itself).
BELOW = {
    "platform": (),
    "metrics": ("platform",),
    "log": ("platform",),
    "testmode": ("platform",),
    "caller": ("platform", "metrics", "log"),
    "runtime": ("platform", "metrics", "log", "testmode", "caller"),
    "node": ("platform", "metrics", "log", "testmode", "caller", "runtime"),
    "server": ("platform", "metrics", "log", "testmode", "caller", "runtime", "node"),
    "cli": ("platform", "metrics", "log", "testmode", "caller", "runtime", "node", "server"),
    "main": ("platform", "metrics", "log", "testmode", "caller", "runtime", "node", "server", "cli"),
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    best = None
    for layer, prefixes in FOLDERS.items():
        for prefix in prefixes:
            if path.startswith(prefix) and (best is None or len(prefix) > len(best[1])):
                best = (layer, prefix)
    return best[0] if best else None


def climbs(root):
    found = []
    for file in sorted(root.rglob("*")):
        if file.suffix not in (".h", ".cpp") or not file.is_file():
            continue
        path = file.relative_to(root).as_posix()
        layer = layer_of(path)
        if layer is None:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is None or target == layer or target in BELOW[layer]:
                continue
            found.append(f"{path}:{number}: {layer} -> {target} ({match.group(1)})")
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = climbs(pathlib.Path(sys.argv[1]))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) climb a layer (docs/house.md)", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
