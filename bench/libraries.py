"""The message libraries the benchmarks run on, each written twice: as our
data file (one message a line) and as the same messages in the fortune
format (each message followed by a line holding "%").  A fixed seed makes
every run see the same bytes."""

import random
import subprocess
from pathlib import Path
from typing import NamedTuple

LIBRARY_LIMIT = 65535  # every message must start where a 16-bit index entry can point
TWO_CHARACTER_COUNT = 21000

MARQUEE_MESSAGE = "Be polite in the message bases: your sysop reads every line."

_WORDS = (
    "the sysop reads every line of the message bases and keeps the file areas "
    "tidy please upload something useful before you download new door games "
    "arrive each week the chat room opens at nine the nodes are busy after "
    "school ask the sysop for more time in the bank be polite to other callers"
).split()


def _ordinary_line(rng, length):
    words = []
    size = -1
    while size < length:
        word = rng.choice(_WORDS)
        words.append(word)
        size += len(word) + 1
    text = " ".join(words)[:length].rstrip()
    return text[:-1] + "." if len(text) == length else text + "."


class Library(NamedTuple):
    base: Path     # our data file is base.gld, its index base.glx
    fortune: Path  # the same messages for strfile and fortune
    count: int


def _write_pair(folder, name, messages, line_end):
    data = folder / f"{name}.gld"
    fortune = folder / f"{name}.fortune"
    data.write_bytes(b"".join(m + line_end for m in messages))
    fortune.write_bytes(b"".join(m + b"\n%\n" for m in messages))
    return Library(data.with_suffix(""), fortune, len(messages))


def ordinary_lines(folder: Path, seed=1996):
    """About 64 KB of lines of 20 to 170 characters, CR LF."""
    rng = random.Random(seed)
    messages, size = [], 0
    while True:
        line = _ordinary_line(rng, rng.randint(20, 170)).encode()
        if size + len(line) + 2 > LIBRARY_LIMIT:
            break
        messages.append(line)
        size += len(line) + 2
    return _write_pair(folder, "lines", messages, b"\r\n")


def two_character_messages(folder: Path, seed=1997):
    """21,000 messages of two letters each, LF (63,000 bytes)."""
    rng = random.Random(seed)
    letters = b"abcdefghijklmnopqrstuvwxyz"
    messages = [bytes((rng.choice(letters), rng.choice(letters))) for _ in range(TWO_CHARACTER_COUNT)]
    return _write_pair(folder, "two", messages, b"\n")


def marquee_message(folder: Path):
    """One message of 60 characters, the one the ncurses reference scrolls."""
    assert len(MARQUEE_MESSAGE) == 60
    return _write_pair(folder, "marquee", [MARQUEE_MESSAGE.encode()], b"\r\n")


def indexed(tools, library):
    """The library with its index made by the build's glxidx."""
    subprocess.run([tools.glxidx, "-s", str(library.base)], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   check=True)
    return library
