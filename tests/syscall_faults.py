#!/usr/bin/env python3
"""Fails each system call of a run in turn, with each error that call can
really give, and holds the run to its promise: status 0 with exactly the
answers, or a non-zero status, a message, and an output that is the old one
or a whole-line prefix of the answers; the input never changed.

The calls are those that strace sees from the input's open on, in one run
of each fixture; each is then failed alone (strace's inject, its n-th call
of that name). Exits 77 (a skip) where strace is absent or cannot trace.

usage: syscall_faults.py PROGRAM SCRATCH_DIR
"""

import os
import random
import re
import shutil
import subprocess
import sys

# What each call can give on a file of a real system (a network or FUSE
# file system's EIO among them); calls not named here get EIO.
ERRORS = {
    "openat": ["EACCES", "EIO", "EMFILE", "ENOMEM", "EINTR"],
    "open": ["EACCES", "EIO", "EMFILE", "ENOMEM", "EINTR"],
    "newfstatat": ["EIO", "EOVERFLOW", "ENOMEM"],
    "fstat": ["EIO", "EOVERFLOW", "ENOMEM"],
    "statx": ["EIO", "EOVERFLOW", "ENOMEM"],
    "read": ["EIO", "EINTR"],
    "write": ["EIO", "ENOSPC", "EFBIG", "EDQUOT", "EINTR"],
    "fcntl": ["ENOLCK", "EINVAL", "EAGAIN", "EINTR", "EIO"],
    "flock": ["EWOULDBLOCK", "ENOLCK", "EINTR"],
    "ftruncate": ["EIO", "EINTR", "EPERM"],
    "lseek": ["EINVAL", "EOVERFLOW", "EIO"],
    "close": ["EIO", "EINTR", "ENOSPC"],
    "mmap": ["ENOMEM"],
    "munmap": ["EINVAL"],
    "mremap": ["ENOMEM"],
    "mprotect": ["ENOMEM"],
}
# Calls that end the process, or whose failure the process cannot see.
# brk(2) does not fail with an error: it returns the old break, which
# inject cannot give (an injected -ENOMEM reads to the C library as a
# break moved far up); a refused brk leaves malloc to mmap, failed here.
UNFAILABLE = {"exit_group", "exit", "rt_sigreturn", "brk"}

BLOCK = 65536  # the output block of a Linux build
PIECE = 4096  # the most a write into a pipe may hand over (PIPE_BUF)
# tamblorin.out a link to /dev/stdout, a pipe this script reads.
PIPE = "pipe"
CALL = re.compile(r"^(?:\d+\s+)?([a-z0-9_]+)\((.*)\)\s+=\s+(-?\d+)")
# A signal that asks nothing only cut a call short: every call that can be
# interrupted is made again, and the run is the untouched one. (close(2)
# is not: Linux has released the descriptor, and whether the file system
# finished is unknown, so the run reports it.)
RETRIED = "EINTR"
# Calls whose failure (but a retried one) the run cannot go on from: the
# input's and the output's open, fstat, read and truncation, and the
# output's writes and close. Others may end in success: a file system
# without locks (fcntl's ENOLCK) is written unlocked, and a failed close of
# the input, once it is read, changes nothing.
MUST_FAIL = {"openat", "open", "newfstatat", "fstat", "statx", "read", "ftruncate"}


def fixtures():
    """(name, input, old output (None for a hard link to the input, PIPE for
    a pipe), answers, error)."""
    rng = random.Random(28)
    # A rerun over an old output longer than the answers, several blocks of
    # both ways.
    values = [rng.randint(-2**31, 2**31 - 1) for _ in range(10)]
    cells = values + [0] * (10000 - len(values))
    ops, answers = [], []
    for _ in range(40000):
        p = rng.randint(1, 12)
        if rng.random() < 0.5:
            v = rng.randint(-2**31, 2**31 - 1)
            cells[p - 1] = v
            ops.append(f"1 {p} {v}")
        else:
            ops.append(f"2 {p}")
            answers.append(f"{cells[p - 1]}\n")
    good = f"10 {len(ops)}\n" + " ".join(map(str, values)) + "\n" + "\n".join(ops) + "\n"
    right = "".join(answers)
    old = "an old answer that is longer than any of these\n" * 8000
    yield ("rerun over a longer old output", good, old, right, None)
    # Into a pipe: pieces of whole lines, many of them.
    yield ("answers into a pipe", good, PIPE, right, None)
    # The output a hard link to the input.
    yield ("output a hard link to the input", good, None, "", "tamblorin: tamblorin.out: is the same file as tamblorin.in\n")
    # An error past the first block: found in a later block, placed by a
    # second reading from the start.
    lines = good.split("\n")
    bad = "\n".join(lines[:30000]) + "\n2 x\n" + "\n".join(lines[30000:])
    before = answers_before(lines[2:30000], values)
    line = 30001
    yield ("an error past the first block", bad.replace(f"10 {len(ops)}", f"10 {len(ops) + 1}", 1), "old\n", before,
           f"tamblorin: tamblorin.in:{line}:3: expected the position of operation {30000 - 1}, found 'x'\n")


def answers_before(op_lines, values):
    cells = values + [0] * (10000 - len(values))
    out = []
    for op in op_lines:
        t = op.split()
        if t[0] == "1":
            cells[int(t[1]) - 1] = int(t[2])
        else:
            out.append(f"{cells[int(t[1]) - 1]}\n")
    return "".join(out)


def prepare(folder, text, old):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "tamblorin.in"), "w") as f:
        f.write(text)
    if old is None:
        os.link(os.path.join(folder, "tamblorin.in"), os.path.join(folder, "tamblorin.out"))
    elif old is PIPE:
        os.symlink("/dev/stdout", os.path.join(folder, "tamblorin.out"))
    else:
        with open(os.path.join(folder, "tamblorin.out"), "w") as f:
            f.write(old)


def calls_of(program, folder, log):
    """The calls of one run from the input's open on: (name, n-th of that
    name, what it works on: "stderr", "output" or "")."""
    r = subprocess.run(["strace", "-f", "-qq", "-o", log, program], cwd=folder, capture_output=True, timeout=60)
    seen, calls, opened, output_fd, output_writes = {}, [], False, None, []
    with open(log) as f:
        for text in f:
            m = CALL.match(text)
            if not m:
                continue
            name, args, result = m.groups()
            seen[name] = seen.get(name, 0) + 1
            if name in ("openat", "open") and '"tamblorin.in"' in args:
                opened = True
            fd = args.split(",")[0]
            on = "stderr" if fd == "2" else "output" if fd == output_fd else ""
            if name in ("openat", "open") and '"tamblorin.out"' in args:
                output_fd = result
            if opened and name not in UNFAILABLE:
                calls.append((name, seen[name], on))
            if name == "write" and on == "output":
                output_writes.append(int(result))
    return r, calls, output_writes


def main():
    program, scratch = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if shutil.which("strace") is None:
        print("strace is not installed: apt-get install strace")
        return 77
    os.makedirs(scratch, exist_ok=True)
    probe = subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True)
    if probe.returncode != 0:
        print("strace cannot trace here:", probe.stderr.decode(errors="replace").strip())
        return 77
    failures, rows = [], 0
    for name, text, old, right, error in fixtures():
        folder = os.path.join(scratch, "run")
        prepare(folder, text, old)
        untouched, calls, output_writes = calls_of(program, folder, os.path.join(scratch, "trace"))
        # Into a file every write but the last is one whole block, so that
        # each starts and ends at a multiple of it; into a pipe, none is
        # more than the system writes whole.
        if old is PIPE:
            if not output_writes or max(output_writes) > PIECE:
                failures.append(f"{name}: writes into the pipe above {PIECE} bytes: {max(output_writes, default=0)}")
        elif old is not None and (len(output_writes) < 2 or set(output_writes[:-1]) != {BLOCK}):
            failures.append(f"{name}: the writes into the file were not whole blocks: {output_writes}")
        expected_status = 0 if error is None else (3 if old is None else 1)
        untouched_out = read_output(folder, old, untouched)
        if untouched.returncode != expected_status or untouched.stderr.decode() != (error or "") or not calls:
            failures.append(f"{name}: the untouched run gave status {untouched.returncode}, "
                            f"{untouched.stderr!r} and {len(calls)} calls")
            continue
        for call, nth, on in calls:
            for errno_name in ERRORS.get(call, ["EIO"]):
                rows += 1
                row = f"{name}: {call} #{nth} fails with {errno_name}"
                prepare(folder, text, old)
                r = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                                    "-e", f"inject={call}:error={errno_name}:when={nth}", program],
                                   cwd=folder, capture_output=True, timeout=60)
                problem = judge(folder, r, text, old, right, error, on == "stderr" and errno_name != RETRIED)
                if not problem and errno_name == RETRIED and call != "close":
                    if (r.returncode, r.stderr, read_output(folder, old, r)) != (untouched.returncode,
                                                                                  untouched.stderr, untouched_out):
                        problem = f"not the untouched run, but status {r.returncode} and {r.stderr!r}"
                elif not problem and errno_name != RETRIED and r.returncode == 0 and (
                        call in MUST_FAIL or (on == "output" and call in ("write", "close"))):
                    problem = "status 0 after a failure the run cannot go on from"
                if problem:
                    failures.append(f"{row}: {problem}")
        if name.startswith("rerun"):
            rows += extra_rows(program, folder, text, old, right, failures)
    print(f"{rows} rows, {len(failures)} failed")
    for f in failures:
        print("FAIL", f)
    return 1 if failures or rows == 0 else 0


# Paths the untouched run does not take, reached by failing one call and
# then another (strace's when=N..M, or two calls): the lock's look at its
# holder failing (F_OFD_GETLK after a held F_OFD_SETLK), and the flock(2)
# of a kernel without open-file-description locks (EINVAL), each way it
# can end. (injections, whether the run may end in status 0)
EXTRA = [
    (["fcntl:error=EAGAIN:when=1..2"], False),
    (["fcntl:error=EAGAIN:when=1..9"], False),
    (["fcntl:error=EINVAL:when=1"], True),
    (["fcntl:error=EINVAL:when=1", "flock:error=EAGAIN:when=1"], False),
    (["fcntl:error=EINVAL:when=1", "flock:error=ENOLCK:when=1"], True),
    (["fcntl:error=EINVAL:when=1", "flock:error=EOPNOTSUPP:when=1"], True),
    (["fcntl:error=EINVAL:when=1", "flock:error=EINTR:when=1"], True),
    (["fcntl:error=EINVAL:when=1", "flock:error=EIO:when=1"], False),
    (["fcntl:error=EINVAL:when=1", "flock:error=ENOMEM:when=1"], False),
]


def extra_rows(program, folder, text, old, right, failures):
    for injections, may_succeed in EXTRA:
        prepare(folder, text, old)
        calls = sorted({i.split(":")[0] for i in injections})
        cmd = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + ",".join(calls)]
        for i in injections:
            cmd += ["-e", "inject=" + i]
        r = subprocess.run(cmd + [program], cwd=folder, capture_output=True, timeout=60)
        problem = judge(folder, r, text, old, right, None, False)
        if not problem and r.returncode == 0 and not may_succeed:
            problem = "status 0 where the lock could be neither taken nor refused"
        if problem:
            failures.append(f"{' and '.join(injections)}: {problem}")
    return len(EXTRA)


def read_output(folder, old, r):
    if old is PIPE:
        return r.stdout.decode()
    path = os.path.join(folder, "tamblorin.out")
    return open(path).read() if os.path.exists(path) else None


def judge(folder, r, text, old, right, error, message_lost):
    if r.stderr.startswith(b"strace: "):
        return "strace refused the row: " + r.stderr.decode(errors="replace").strip()
    with open(os.path.join(folder, "tamblorin.in")) as f:
        if f.read() != text:
            return "the input changed"
    out = read_output(folder, old, r)
    err = r.stderr.decode(errors="replace")
    if r.returncode == 0:
        if error is not None:
            return "status 0 for an input that must fail"
        if err:
            return f"status 0 with a message: {err!r}"
        return None if out == right else "status 0 with other answers"
    if not message_lost and not (err.startswith("tamblorin: ") and err.endswith("\n") and err.count("\n") == 1):
        return f"status {r.returncode} without one message: {err!r}"
    if old is None:
        return None  # the output is the input, which was checked
    if out is None:
        return "the output is gone"
    if out != old and not (right.startswith(out) and (out == "" or out.endswith("\n"))):
        return f"status {r.returncode} leaves an output that is neither the old one nor whole answers ({len(out)} bytes)"
    if error is not None and r.returncode == 1 and err != error and not message_lost:
        # A second reading that fails, or a file that cannot be told
        # unchanged, places the error by byte instead.
        if not re.fullmatch(r"tamblorin: tamblorin\.in: at byte \d+: " + re.escape(error.split(": ", 2)[2]), err):
            return f"another message: {err!r}"
    return None


if __name__ == "__main__":
    sys.exit(main())
