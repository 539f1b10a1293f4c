#!/usr/bin/env python3
"""Instructions per input byte of each kernel, held against checked-in ceilings.

callgrind counts instructions exactly and repeatably, so this is a figure,
not a timing. For each kernel of the list (tamblorin_kernel_run --list) it
counts a run on a generated input less a run on an empty one, so that the
start-up of a process is left out, and fails when a kernel's figure is above
its ceiling. The program itself must count as the fastest kernel that runs
here: it takes that kernel by default. A file whose line ends alternate
must count at most 1.1 times the instructions of the same file in LF. A
kernel the processor lacks is skipped with a message.
"""
import argparse
import re
import subprocess
import sys
import tempfile
from pathlib import Path


def count(cmd, cwd):
    out = Path(cwd) / "callgrind.out"
    r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *cmd], cwd=cwd,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        return r.returncode, None
    m = re.search(r"^summary:\s+(\d+)", out.read_text(), re.M)
    return 0, int(m.group(1))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gen", required=True)
    ap.add_argument("--runner", required=True)
    ap.add_argument("--program", required=True)
    ap.add_argument("--ceilings", required=True)
    ap.add_argument("--ops", type=int, default=100000)
    args = ap.parse_args()
    for tool in ("gen", "runner", "program"):
        setattr(args, tool, str(Path(getattr(args, tool)).resolve()))

    ceilings = {}
    for line in Path(args.ceilings).read_text().splitlines():
        words = line.split("#")[0].split()
        if words:
            ceilings[(words[0], words[1])] = float(words[2])
    kernels = subprocess.run([args.runner, "--list"], check=True, capture_output=True, text=True).stdout.split()

    failed = False
    with tempfile.TemporaryDirectory() as work:
        mixed = subprocess.run([args.gen, str(args.ops), "mixed", "1"], check=True, capture_output=True).stdout
        alternating = subprocess.run([args.gen, str(args.ops), "alternating", "1"], check=True,
                                     capture_output=True).stdout
        inputs = {"mixed": mixed, "crlf": mixed.replace(b"\n", b"\r\n"), "alternating": alternating}
        # Instructions of each kernel on the whole mixed input, for the
        # alternating one's ratio: the same operations, a CR more on every
        # other line.
        mixed_total = {}
        for variant, data in inputs.items():
            dirs = {}
            for name, text in (("empty", b"0 0\n"), (variant, data)):
                d = Path(work) / f"{variant}-{name}"
                d.mkdir()
                (d / "tamblorin.in").write_bytes(text)
                dirs[name] = d
            figures = {}
            for k in kernels:
                base_rc, base = count([args.runner, k], dirs["empty"])
                rc, total = count([args.runner, k], dirs[variant])
                if rc == 77 or base_rc == 77:
                    print(f"{variant} {k}: skipped, not available here")
                    continue
                if total is None or base is None:
                    print(f"{variant} {k}: the run failed (status {rc or base_rc})")
                    failed = True
                    continue
                per_byte = (total - base) / len(data)
                figures[k] = per_byte
                if variant == "mixed":
                    mixed_total[k] = total - base
                elif variant == "alternating" and k in mixed_total:
                    ratio = (total - base) / mixed_total[k]
                    ok = ratio <= 1.1
                    print(f"alternating {k}: {ratio:.3f} times the instructions of mixed (at most 1.1): "
                          f"{'ok' if ok else 'ABOVE'}")
                    failed = failed or not ok
                ceiling = ceilings.get((variant, k))
                verdict = "no ceiling" if ceiling is None else ("ok" if per_byte <= ceiling else "ABOVE THE CEILING")
                print(f"{variant} {k}: {per_byte:.3f} instructions per byte (ceiling {ceiling}): {verdict}")
                failed = failed or (ceiling is not None and per_byte > ceiling)
            if not figures:
                continue
            fastest = list(figures)[-1]
            _, base = count([args.program], dirs["empty"])
            _, total = count([args.program], dirs[variant])
            per_byte = (total - base) / len(data)
            ok = per_byte <= figures[fastest] * 1.01
            print(f"{variant} program: {per_byte:.3f} instructions per byte, "
                  f"{'as' if ok else 'NOT as'} the {fastest} kernel")
            failed = failed or not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
