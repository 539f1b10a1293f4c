#!/usr/bin/env python3
"""Fails each system call of a run in turn, with each error that call can
really give, and holds the run to its promise: status 0 with exactly the
answers, or a non-zero status, one message that names the error, and an
output that is the old one or a whole-line prefix of the answers; the input
never changed. Each row also has an expectation: the untouched run (a
failure the run goes on from, as the README says), a refusal (a failure it
cannot go on from), or either.

The calls are those that strace sees from the input's open on, in one run
of each fixture; each is then failed alone (strace's inject, its n-th call
of that name). Exits 77 (a skip) where strace is absent or cannot trace.

usage: syscall_faults.py PROGRAM SCRATCH_DIR
"""

import errno
import os
import random
import re
import shutil
import signal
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

BLOCK = 1 << 20  # the output block
PIECE = 4096  # the most a write into a pipe may hand over (PIPE_BUF)
LINE = 12  # the longest answer line, "-2147483648" and its line end
# tamblorin.out a link to /dev/stdout, a pipe this script reads.
PIPE = "pipe"
# No tamblorin.out before the run: the open creates it, and no truncation
# follows.
ABSENT = "absent"
CALL = re.compile(r"^(?:\d+\s+)?([a-z0-9_]+)\((.*)\)\s+=\s+(-?\d+)")
# A signal that asks nothing only cut a call short: every call that can be
# interrupted is made again, and the run is the untouched one. (close(2)
# is not: Linux has released the descriptor, and whether the file system
# finished is unknown, so the run reports it.)
RETRIED = "EINTR"
# Calls whose failure (but a retried one) the run cannot go on from: the
# input's and the output's open, fstat, read and truncation, and the
# output's writes and close. Others may end in success: a failed close of
# the input, once it is read, changes nothing.
MUST_FAIL = {"openat", "open", "newfstatat", "fstat", "statx", "read", "ftruncate"}
# The calls of the output's open after open(2) itself: its status, for the
# comparison with the input and the truncation, and the truncation.
OPEN_CHECKS = {"newfstatat", "fstat", "statx", "ftruncate"}
# What a row must give.
UNTOUCHED, REFUSED, EITHER = "the untouched run", "a refusal", "either"
# Errors of the lock that mean it is held, which the message names as such.
HELD = {"EAGAIN", "EACCES", "EWOULDBLOCK"}


def expectation(call, args, errno_name, on):
    if errno_name == RETRIED and call != "close":
        return UNTOUCHED
    # The run's lock: a file system that keeps no locks is written unlocked,
    # and a kernel without open-file-description locks takes flock(2)'s.
    if call == "fcntl" and "F_OFD_SETLK" in args and errno_name in ("ENOLCK", "EINVAL"):
        return UNTOUCHED
    if call in MUST_FAIL or (on == "output" and call in ("write", "close")):
        return REFUSED
    return EITHER


def system_text(errno_name):
    """The words a message gives for an error, as the program's system_text."""
    text = os.strerror(getattr(errno, errno_name))
    return text[0].lower() + text[1:]


def fixtures():
    """(name, input, old output (None for a hard link to the input, PIPE for
    a pipe, ABSENT for none), answers, error)."""
    rng = random.Random(28)
    # A rerun over an old output longer than the answers, several blocks of
    # both ways.
    values = [rng.randint(-2**31, 2**31 - 1) for _ in range(10)]
    values[0] = -2**31
    ops = []
    for _ in range(40000):
        p = rng.randint(1, 12)
        if rng.random() < 0.5 and p != 1:
            ops.append(f"1 {p} {rng.randint(-2**31, 2**31 - 1)}")
        else:
            ops.append(f"2 {p}")
    def text(ops):
        return f"10 {len(ops)}\n" + " ".join(map(str, values)) + "\n" + "\n".join(ops) + "\n"
    good, right = text(ops), answers_before(ops, values)
    # Into a file, then queries of cell 1, which holds the longest answer:
    # several output blocks from little input.
    long_ops = ops + ["2 1"] * 250000
    old = "an old answer that is longer than any of these\n" * 80000
    yield ("rerun over a longer old output", text(long_ops), old, answers_before(long_ops, values), None)
    yield ("answers into a new file", text(long_ops), ABSENT, answers_before(long_ops, values), None)
    # Into a pipe: pieces of whole lines, many of them.
    yield ("answers into a pipe", good, PIPE, right, None)
    # The output a hard link to the input.
    yield ("output a hard link to the input", good, None, "", "tamblorin: tamblorin.out: is the same file as tamblorin.in\n")
    # An error past the first block: found in a later block, placed by a
    # second reading from the start.
    lines = good.split("\n")
    cut = 30000  # the lines before the bad one: the counts, the values, operations
    bad = "\n".join(lines[:cut]) + "\n2 x\n" + "\n".join(lines[cut:])
    before = answers_before(lines[2:cut], values)
    line, op = cut + 1, cut - 2 + 1
    yield ("an error past the first block", bad.replace(f"10 {len(ops)}", f"10 {len(ops) + 1}", 1), "old\n", before,
           f"tamblorin: tamblorin.in:{line}:3: expected the position of operation {op}, found 'x'\n")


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
    elif old is not ABSENT:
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
                calls.append((name, seen[name], on, args))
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
        # Into a file every write but the last is a full block, ending at
        # the first line end past it; into a pipe, none is more than the
        # system writes whole.
        if old is PIPE:
            if not output_writes or max(output_writes) > PIECE:
                failures.append(f"{name}: writes into the pipe above {PIECE} bytes: {max(output_writes, default=0)}")
        elif old is not None and len(right) > BLOCK and (len(output_writes) < 2 or
                                  not all(BLOCK <= w < BLOCK + LINE for w in output_writes[:-1])):
            failures.append(f"{name}: the writes into the file were not full blocks: {output_writes}")
        expected_status = 0 if error is None else (3 if old is None else 1)
        untouched_out = read_output(folder, old, untouched)
        if untouched.returncode != expected_status or untouched.stderr.decode() != (error or "") or not calls:
            failures.append(f"{name}: the untouched run gave status {untouched.returncode}, "
                            f"{untouched.stderr!r} and {len(calls)} calls")
            continue
        writes = [i for i, (c, _, o, _) in enumerate(calls) if c == "write" and o == "output"]
        first_write = writes[0] if writes else len(calls)
        for at, (call, nth, on, args) in enumerate(calls):
            for errno_name in ERRORS.get(call, ["EIO"]):
                rows += 1
                row = f"{name}: {call} #{nth} fails with {errno_name}"
                prepare(folder, text, old)
                r = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                                    "-e", f"inject={call}:error={errno_name}:when={nth}", program],
                                   cwd=folder, capture_output=True, timeout=60)
                message_lost = on == "stderr" and errno_name != RETRIED
                problem = judge(folder, r, text, old, right, error, message_lost)
                held = call in ("fcntl", "flock") and errno_name in HELD
                named = None if message_lost or held or error is not None else system_text(errno_name)
                problem = problem or expected(expectation(call, args, errno_name, on), r,
                                              (untouched.returncode, untouched.stderr, untouched_out),
                                              read_output(folder, old, r), named)
                # The output's checks and truncation at its open are the
                # open's failure, not a write error of a call that did not fail.
                if (not problem and r.returncode != 0 and on == "output" and call in OPEN_CHECKS
                        and errno_name != RETRIED and at < first_write
                        and b"tamblorin.out: cannot " not in r.stderr):
                    problem = f"status {r.returncode}, and not a failure of the output's open: {r.stderr!r}"
                if problem:
                    failures.append(f"{row}: {problem}")
        rows += signal_rows(program, folder, text, old, right, calls,
                            (untouched.returncode, untouched.stderr, untouched_out), failures, name,
                            output_writes)
        if name.startswith("rerun"):
            rows += extra_rows(program, folder, text, old, right,
                               (untouched.returncode, untouched.stderr, untouched_out), failures)
    rows += fifo_rows(program, os.path.join(scratch, "run"), failures)
    rows += edge_rows(program, os.path.join(scratch, "run"), failures)
    print(f"{rows} rows, {len(failures)} failed")
    for f in failures:
        print("FAIL", f)
    return 1 if failures or rows == 0 else 0


def expected(want, r, untouched, out, named):
    """What is wrong with run r against the row's expectation, or None.
    named: the words a refusal's message must hold (the injected error's),
    or None where it gives another cause or none."""
    if want == UNTOUCHED and (r.returncode, r.stderr, out) != untouched:
        return f"not the untouched run, but status {r.returncode} and {r.stderr!r}"
    if want == REFUSED and r.returncode == 0:
        return "status 0 after a failure the run cannot go on from"
    err = r.stderr.decode(errors="replace")
    if r.returncode != 0 and named is not None and err != "tamblorin: out of memory\n" and named not in err:
        return f"status {r.returncode}, and the message does not name the error ({named}): {err!r}"
    return None


# Paths the untouched run does not take, reached by failing one call and
# then another (strace's when=N..M, or two calls), or a call made before
# the input's open, which the table's rows leave out: a holder that lets go
# before the lock's look at it (F_OFD_SETLK held, then F_OFD_GETLK finds
# none), that look failing, and the flock(2) of a kernel without
# open-file-description locks (EINVAL), each way it can end.
# (injections, expectation, what the message must hold)
EXTRA = [
    (["fcntl:error=EAGAIN:when=1"], UNTOUCHED, None),
    (["fcntl:error=EAGAIN:when=1..2"], REFUSED, "cannot lock: " + system_text("EAGAIN")),
    (["fcntl:error=EAGAIN:when=1..9"], REFUSED, "cannot lock: " + system_text("EAGAIN")),
    (["fcntl:error=EINVAL:when=1"], UNTOUCHED, None),
    (["fcntl:error=EINVAL:when=1", "flock:error=EAGAIN:when=1"], REFUSED, "in use by another run"),
    (["fcntl:error=EINVAL:when=1", "flock:error=ENOLCK:when=1"], UNTOUCHED, None),
    (["fcntl:error=EINVAL:when=1", "flock:error=EOPNOTSUPP:when=1"], UNTOUCHED, None),
    (["fcntl:error=EINVAL:when=1", "flock:error=EINTR:when=1"], UNTOUCHED, None),
    (["fcntl:error=EINVAL:when=1", "flock:error=EIO:when=1"], REFUSED, "cannot lock: " + system_text("EIO")),
    (["fcntl:error=EINVAL:when=1", "flock:error=ENOMEM:when=1"], REFUSED, "cannot lock: " + system_text("ENOMEM")),
    # The self-pipe that every wait watches for a stop, made before the
    # input is opened: a run that could lose a stop does not start.
    (["pipe2:error=EMFILE:when=1"], REFUSED, "cannot watch for a stop: " + system_text("EMFILE")),
    # So does one whose handlers are not all in place: SIGPIPE's and
    # SIGXFSZ's ignore, a stop signal's look and its install.
] + [(["rt_sigaction:error=EINVAL:when=%d" % k], REFUSED, "cannot watch for a stop: " + system_text("EINVAL"))
     for k in (1, 2, 3, 4)]


def extra_rows(program, folder, text, old, right, untouched, failures):
    for injections, want, named in EXTRA:
        prepare(folder, text, old)
        calls = sorted({i.split(":")[0] for i in injections})
        cmd = ["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + ",".join(calls)]
        for i in injections:
            cmd += ["-e", "inject=" + i]
        r = subprocess.run(cmd + [program], cwd=folder, capture_output=True, timeout=60)
        problem = judge(folder, r, text, old, right, None, False) or expected(
            want, r, untouched, read_output(folder, old, r), named)
        if problem:
            failures.append(f"{' and '.join(injections)}: {problem}")
    return len(EXTRA)


def fifo_rows(program, folder, failures):
    """A read error on an input FIFO ends the run as one on a file does:
    only EAGAIN (another reader took the bytes) is waited on again; and so
    does a wait for its bytes that fails."""
    for call, errno_name in (("read", "EIO"), ("poll", "ENOMEM")):
        row = f"a FIFO input whose {call} #1 fails with {errno_name}"
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        fifo = os.path.join(folder, "tamblorin.in")
        os.mkfifo(fifo)
        proc = subprocess.Popen(["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                                 "-e", f"inject={call}:error={errno_name}:when=1", program],
                                cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            with open(fifo, "w") as f:  # opens once the program has
                f.write("1 1\n7\n2 1\n")
        except BrokenPipeError:
            pass
        try:
            _, err = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            failures.append(f"{row}: the run went on waiting")
            continue
        want = "tamblorin: tamblorin.in: read error: " + system_text(errno_name) + "\n"
        if proc.returncode != 2 or err.decode(errors="replace") != want:
            failures.append(f"{row}: status {proc.returncode} and {err!r}")
    return 2


def edge_rows(program, folder, failures):
    """Calls of the rare paths: the status that tells a FIFO at the output's
    name, failing while no reader holds it (the open's failure stands: a
    refusal, never a wait on what may not be a FIFO); and, with the standard
    streams closed, the move of the self-pipe's ends above them failing (the
    run does not start: status 4, no output made)."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    with open(os.path.join(folder, "tamblorin.in"), "w") as f:
        f.write("0 1\n2 1\n")
    os.mkfifo(os.path.join(folder, "tamblorin.out"))
    r = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=newfstatat",
                        "-e", "inject=newfstatat:error=EIO:when=2", program],
                       cwd=folder, capture_output=True, timeout=20)
    want = b"tamblorin: tamblorin.out: cannot open for writing: " + system_text("ENXIO").encode() + b"\n"
    if r.returncode != 3 or r.stderr != want:
        failures.append(f"the FIFO's status failing at the output's open: status {r.returncode} and {r.stderr!r}")
    os.remove(os.path.join(folder, "tamblorin.out"))

    # The shell closes them and runs the program in its place: the call to
    # fail is the first move of the program's own, counted in one trace.
    log = os.path.join(folder, "trace")
    closed = ["sh", "-c", 'exec <&- >&- 2>&- "$0"', program]
    subprocess.run(["strace", "-qq", "-o", log, "-e", "trace=fcntl"] + closed, cwd=folder, timeout=20)
    calls = [line for line in open(log) if line.startswith("fcntl(")]
    nth = next((i + 1 for i, line in enumerate(calls) if "F_DUPFD_CLOEXEC" in line), None)
    os.remove(os.path.join(folder, "tamblorin.out"))
    if nth is None:
        failures.append("with the standard streams closed, the self-pipe was not moved above them")
        return 2
    r = subprocess.run(["strace", "-qq", "-o", os.devnull, "-e", "trace=fcntl", "-e",
                        f"inject=fcntl:error=EMFILE:when={nth}"] + closed, cwd=folder, timeout=20)
    if r.returncode != 4 or os.path.exists(os.path.join(folder, "tamblorin.out")):
        failures.append(f"the self-pipe's move above the closed standard streams failing: status {r.returncode}")
    return 2


def signal_rows(program, folder, text, old, right, calls, untouched, failures, name, write_sizes):
    """A stop (SIGTERM) as each call returns: the untouched run, or a stop
    said and carried out (its word, death by the signal, whole answers);
    never a death without a word. Once a successful run has handed its last
    answers over (its last write into the output returned), a stop is not
    heard: the untouched run only. Into a pipe no piece starts after the
    stop: one as the k-th write returns leaves exactly the bytes of those k
    (write_sizes, the untouched run's)."""
    output_writes = [i for i, (call, _, on, _) in enumerate(calls) if call == "write" and on == "output"]
    late = output_writes[-1] if output_writes and untouched[0] == 0 else len(calls)
    for i, (call, nth, on, args) in enumerate(calls):
        prepare(folder, text, old)
        r = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", f"trace={call}",
                            "-e", f"inject={call}:signal=SIGTERM:when={nth}", program],
                           cwd=folder, capture_output=True, timeout=60)
        out = read_output(folder, old, r)
        # Into a pipe, a stop before the last piece is heard at the next.
        piece = old is PIPE and i in output_writes and i < late
        if (r.returncode, r.stderr, out) == untouched and not piece:
            continue
        problem = None
        if i >= late:
            problem = f"status {r.returncode} and {r.stderr!r}: a stop heard after the last answers were handed over"
        elif r.returncode != -signal.SIGTERM or r.stderr != b"tamblorin: interrupted\n":
            problem = f"status {r.returncode} and {r.stderr!r}: neither the untouched run nor a stop"
        elif piece:
            written = sum(write_sizes[:output_writes.index(i) + 1])
            if out != right[:written]:
                problem = f"{len(out)} bytes in the pipe where its first {written} were written before the stop"
        if problem is None:
            problem = judge(folder, r, text, old, right, None, False)
        if problem:
            failures.append(f"{name}: SIGTERM as {call} #{nth} returns: {problem}")
    return len(calls)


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
        return None if old is ABSENT else "the output is gone"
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
