#!/usr/bin/env python3
"""clang-tidy over the given sources as one build (its
compile_commands.json) compiles them, again only where something it reads
changed: a source that came out clean leaves a stamp named by the hash of
everything it read (the source and each header, from the build's own
dependency records, or its compiler's list where the tree is not built),
its command line, the checks and clang-tidy's version; a stamp found is a
source not linted again. A finding leaves no stamp, so it is reported at
every run until it is mended. A source the tree does not build is left to
the tree that does.

usage: tidy.py JOBS BUILD_DIR [--extra-arg=... ...] -- SOURCE...
"""

import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
GENERATED = re.compile(r"^\d+ warnings?( and \d+ errors?)? generated\.$")


def object_of(entry):
    words = shlex.split(entry["command"])
    return words[words.index("-o") + 1] if "-o" in words else None


def dependencies(build, obj):
    """What compiling obj read, as ninja recorded it; None where it has not."""
    r = subprocess.run(["ninja", "-C", str(build), "-t", "deps", obj], capture_output=True, text=True)
    lines = r.stdout.splitlines()
    if r.returncode != 0 or not lines or "(VALID)" not in lines[0]:
        return None
    return [line.strip() for line in lines[1:] if line.strip()]


def compiler_dependencies(entry):
    """What compiling entry reads, as its compiler lists it (-M): for a
    tree that was configured but not built, where ninja has no record. A
    fraction of a second a file, where clang-tidy takes seconds."""
    words, kept, skip = shlex.split(entry["command"]), [], False
    for w in words:
        if skip:
            skip = False
        elif w in ("-o", "-MT", "-MF", "-MQ"):
            skip = True
        elif w not in ("-c", "-MD", "-MMD"):
            kept.append(w)
    r = subprocess.run(kept + ["-M"], capture_output=True, text=True, cwd=entry["directory"])
    if r.returncode != 0 or ":" not in r.stdout:
        return None
    return r.stdout.replace("\\\n", " ").split(":", 1)[1].split()


def key_of(build, entry, extra, tool):
    obj = object_of(entry)
    deps = dependencies(build, obj) if obj else None
    if deps is None:
        deps = compiler_dependencies(entry)
    if deps is None:
        return None
    h = hashlib.sha256()
    h.update(tool.encode())
    h.update((ROOT / ".clang-tidy").read_bytes())
    h.update(entry["command"].encode())
    h.update(" ".join(extra).encode())
    for d in deps:
        path = Path(entry["directory"], d)
        h.update(str(path).encode())
        try:
            h.update(path.read_bytes())
        except OSError:
            return None
    return h.hexdigest()


def main():
    jobs, build = int(sys.argv[1]), Path(sys.argv[2])
    rest = sys.argv[3:]
    split = rest.index("--")
    extra, sources = rest[:split], rest[split + 1:]
    entries = {os.path.realpath(e["file"]): e for e in json.loads((build / "compile_commands.json").read_text())}
    tool = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    stamps = build / "lint-stamps"
    stamps.mkdir(exist_ok=True)
    # A source this tree does not build is linted in the tree that does.
    sources = [s for s in sources if os.path.realpath(ROOT / s) in entries]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        keys = list(pool.map(lambda s: key_of(build, entries[os.path.realpath(ROOT / s)], extra, tool), sources))
    todo = [(source, key) for source, key in zip(sources, keys) if key is None or not (stamps / key).exists()]
    print(f"clang-tidy: {len(todo)} of {len(sources)} files as {build} builds them (the rest unchanged since clean)",
          flush=True)

    def lint(item):
        source, key = item
        r = subprocess.run(["clang-tidy", "-p", str(build), "--quiet", "--extra-arg=-Wno-unknown-warning-option",
                            *extra, source], capture_output=True, text=True, cwd=ROOT)
        # Its count of the warnings it suppressed (in system headers) is no finding.
        text = "\n".join(line for line in (r.stdout + r.stderr).splitlines() if not GENERATED.match(line))
        found = "warning:" in text or "error:" in text or r.returncode != 0
        if not found and key is not None:
            (stamps / key).touch()
        return found, text

    findings = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for found, text in pool.map(lint, todo):
            if found:
                findings = True
                print(text.strip())
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
