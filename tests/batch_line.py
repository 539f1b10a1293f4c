#!/usr/bin/env python3
"""The README's batch line, as it stands there, run on folders whose names
hold what a shell, sed or xargs would read as syntax (an apostrophe, &, |,
a backslash, a space): xargs exits 123, and each failed run's message is
one whole line naming its folder.

usage: batch_line.py README PROGRAM SCRATCH_DIR
"""
import os
import shutil
import subprocess
import sys

ODD = ["O'Brien", "a&b c", "p|q", "back\\slash", "plain"]


def main():
    readme, program, scratch = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
    lines = [l for l in open(readme, encoding="utf-8") if l.startswith("printf '%s\\0' runs/*/ | xargs")]
    if len(lines) != 1:
        print(f"the README has {len(lines)} batch lines, not one")
        return 1
    shutil.rmtree(scratch, ignore_errors=True)
    bin_dir = os.path.join(scratch, "bin")
    os.makedirs(bin_dir)
    os.symlink(program, os.path.join(bin_dir, "tamblorin"))
    for name in ODD:
        folder = os.path.join(scratch, "runs", name)
        os.makedirs(folder)
        with open(os.path.join(folder, "tamblorin.in"), "w") as f:
            f.write("1 1\n7\n2 1\n" if name == "plain" else "0 1\n2 x\n")
    env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
    r = subprocess.run(["sh", "-c", lines[0]], cwd=scratch, env=env, capture_output=True, text=True, timeout=120)
    problems = []
    if r.returncode != 123:
        problems.append(f"status {r.returncode}, not 123")
    said = sorted(r.stderr.splitlines())
    want = sorted(f"tamblorin: runs/{n}/tamblorin.in:2:3: expected the position of operation 1, found 'x'"
                  for n in ODD if n != "plain")
    if said != want:
        problems.append(f"the messages were {said!r}, not {want!r}")
    answers = os.path.join(scratch, "runs", "plain", "tamblorin.out")
    if not os.path.exists(answers) or open(answers).read() != "7\n":
        problems.append("the run that is fine did not answer")
    for p in problems:
        print("FAIL", p)
    if not problems:
        print(f"ok: {len(ODD)} folders, the batch's status and every message")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
