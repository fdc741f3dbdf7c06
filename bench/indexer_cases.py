"""The indexer against strfile on the same messages, whole process, with
standard output a file and in a pseudo-terminal."""

import struct

import libraries
import timing
from table import Row, figure

RUNS = 31


def _indexed_count(library):
    header = (library.base.with_suffix(".glx")).read_bytes()[:92]
    return struct.unpack_from("<h", header, 90)[0]


def _strfile_count(library):
    header = library.fortune.with_name(library.fortune.name + ".dat").read_bytes()[:8]
    return struct.unpack(">II", header)[1]  # version, number of strings


def indexer_rows(tools, folder):
    rows = []
    for make, label in ((libraries.ordinary_lines, "64 KB of lines of 20-170 chars"),
                        (libraries.two_character_messages, "21,000 two-character messages")):
        library = make(folder)
        ours = [tools.glxidx, "-s", str(library.base)]
        theirs = [tools.strfile, str(library.fortune)]
        for runner, where in ((timing.run_plain, "stdout a file"), (timing.run_in_pty, "in a pty")):
            ours_s, theirs_s = timing.alternate(lambda: runner(ours, cwd=folder),
                                                lambda: runner(theirs, cwd=folder), RUNS)
            ratio = ours_s / theirs_s
            rows.append(Row(f"glxidx vs strfile: {label}, {where}", figure(ours_s * 1e3, "ms"),
                            figure(theirs_s * 1e3, "ms"), ratio, "ratio <= 1.0", ratio <= 1.0))
        # Both must have done the whole job for the times to mean anything.
        for name, got in (("glxidx", _indexed_count(library)), ("strfile", _strfile_count(library))):
            if got != library.count:
                raise RuntimeError(f"{name} found {got} of the {library.count} messages of {library.fortune.stem}")
    return rows
