#!/usr/bin/env python3
"""The guide against the programs: every relative link of README.md and
docs/*.md (and its #anchor) resolves, every pbhost and glxidx option the
pages name is one the program's --help or man page knows, and every file
of the source tree and make target they name is there.

check_docs.py SOURCE_DIR BIN_DIR; prints each fault, exits 1 if any."""
import glob
import os
import re
import subprocess
import sys


def slug(heading):
    """The anchor GitHub makes of a heading."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(text):
    seen, found = {}, set()
    in_code = False
    for line in text.split("\n"):
        if line.startswith("```"):
            in_code = not in_code
        if in_code:
            continue
        m = re.match(r"#{1,6} (.*)", line)
        if m:
            base = slug(m.group(1))
            n = seen.get(base, 0)
            found.add(base if n == 0 else "%s-%d" % (base, n))
            seen[base] = n + 1
    return found


def prose_and_code(text):
    """(prose lines, code: inline spans and fenced lines)."""
    prose, code, in_code = [], [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            code.append(line)
        else:
            prose.append(line)
            code.extend(re.findall(r"`([^`]+)`", line))
    return prose, code


def options_known(source, bins):
    known = {}
    for program in ("pbhost", "glxidx"):
        out = subprocess.run([os.path.join(bins, program), "--help"], capture_output=True, text=True,
                             stdin=subprocess.DEVNULL, timeout=20)
        text = out.stdout + out.stderr
        man = os.path.join(source, "man", program + ".1")
        if os.path.exists(man):
            text += open(man, encoding="utf-8").read().replace("\\-", "-")
        known[program] = set(re.findall(r"(?<![\w-])(--?[A-Za-z][\w-]*)", text))
    return known


def named_options(code_piece):
    """(program, option) for each option that follows pbhost or glxidx in one command."""
    named = []
    for command in re.split(r"\|\||&&|[|;]", code_piece):
        words = command.split()
        program = None
        for word in words:
            base = os.path.basename(word)
            if base in ("pbhost", "glxidx"):
                program = base
                continue
            if program is None:
                continue
            if base.endswith(".pex"):
                break  # the scroller's own options follow
            m = re.match(r"(--?[A-Za-z][\w-]*)", word)
            if m and (program == "pbhost" and word.startswith("--") or program == "glxidx"):
                named.append((program, m.group(1)))
    return named


def main():
    source, bins = sys.argv[1], sys.argv[2]
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    texts = {page: open(page, encoding="utf-8").read() for page in pages}
    anchors = {page: anchors_of(text) for page, text in texts.items()}
    known = options_known(source, bins)
    makefile = open(os.path.join(source, "Makefile"), encoding="utf-8").read()
    targets = set(re.findall(r"^([\w-]+):", makefile, re.M))
    faults = []
    for page, text in texts.items():
        where = os.path.relpath(page, source)
        prose, code = prose_and_code(text)
        first = next((line for line in prose if line.strip() and not line.startswith("#")), "")
        if where.startswith("docs/") and not first:
            faults.append("%s: opens without saying what it is for" % where)
        for target in re.findall(r"\]\(([^)\s]+)\)", "\n".join(prose)):
            if re.match(r"[a-z]+:", target):
                continue  # a web address
            path, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.exists(dest):
                faults.append("%s: link to %s: no such file" % (where, target))
            elif anchor and dest.endswith(".md"):
                if dest not in anchors:
                    anchors[dest] = anchors_of(open(dest, encoding="utf-8").read())
                if anchor not in anchors[dest]:
                    faults.append("%s: link to %s: no such heading" % (where, target))
        for piece in code:
            for program, option in named_options(piece):
                if option not in known[program]:
                    faults.append("%s: %s %s: not an option of %s" % (where, program, option, program))
            for m in re.finditer(r"^make ([a-z][\w-]*)", piece.strip()):
                if m.group(1) not in targets:
                    faults.append("%s: make %s: no such target" % (where, m.group(1)))
            for m in re.finditer(r"(?<![\w/.-])((?:scripts|bench|tests|man|systemd|packaging|web|samples)/[\w./-]*[\w])",
                                 piece):
                if "*" not in m.group(1) and not os.path.exists(os.path.join(source, m.group(1))):
                    faults.append("%s: %s: no such file in the tree" % (where, m.group(1)))
    for fault in faults:
        print(fault)
    print("%d pages, %d faults" % (len(pages), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
