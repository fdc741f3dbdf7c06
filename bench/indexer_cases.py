"""The indexer against strfile on the same messages, whole process, with
standard output a regular file and in a pseudo-terminal: the build's
glxidx (linked statically) and the Debian package's, as a sysop runs it."""

import struct

import libraries
import timing
from table import paired_row

RUNS = 61
RATIO_GOAL = 1.0


def _indexed_count(library):
    header = (library.base.with_suffix(".glx")).read_bytes()[:92]
    return struct.unpack_from("<h", header, 90)[0]


def _strfile_count(library):
    header = library.fortune.with_name(library.fortune.name + ".dat").read_bytes()[:8]
    return struct.unpack(">II", header)[1]  # version, number of strings


def _check_whole_job(library):
    # Both must have done the whole job for the times to mean anything.
    for name, got in (("glxidx", _indexed_count(library)), ("strfile", _strfile_count(library))):
        if got != library.count:
            raise RuntimeError(f"{name} found {got} of the {library.count} messages of {library.fortune.stem}")


def indexer_rows(tools, folder):
    rows = []
    out_file = folder / "stdout"

    def to_file(argv):
        return lambda: timing.run_to_file(argv, out_file, cwd=folder)

    def in_pty(argv):
        return lambda: timing.run_in_pty(argv, cwd=folder)

    for make, label in ((libraries.ordinary_lines, "64 KB of lines of 20-170 chars"),
                        (libraries.two_character_messages, "21,000 two-character messages")):
        library = make(folder)
        theirs = [tools.strfile, str(library.fortune)]
        for glxidx, which in ((tools.glxidx, "glxidx"), (tools.glxidx_packaged, "the package's glxidx")):
            ours = [glxidx, "-s", str(library.base)]
            for runner, where in ((to_file, "stdout a file"), (in_pty, "in a pty")):
                paired = timing.alternate(runner(ours), runner(theirs), RUNS)
                rows.append(paired_row(f"{which} vs strfile: {label}, {where}", paired, 1e3, "ms", RATIO_GOAL))
            _check_whole_job(library)
    return rows
