#!/usr/bin/env python3
"""Builds the release, runs tamblorin, its peers and cat side by side on
generated inputs, and prints a table (markdown), naming the host first.

    python3 bench/bench.py [--ops 10000000] [--runs 7] [--plot FILE.png] [--verbose]
    python3 bench/bench.py --clean      # removes the inputs (build/bench-data)

Needs cmake and ninja (for the build), valgrind (instruction counts), GNU
time at /usr/bin/time (peak memory) and, for --plot, gnuplot. Where wine
and the Windows build (cmake --workflow --preset windows) are there, the
Windows program takes part too, under Wine, its server kept running; its
start-up, on an input of no operations, is given apart.
"""
import argparse
import hashlib
import math
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build" / "release"
DATA = ROOT / "build" / "bench-data"


def secs(x):
    """Seconds with three significant digits at least: 0.153, 0.00142."""
    return f"{x:.3f}" if x >= 0.1 else f"{x:.{2 - math.floor(math.log10(max(x, 1e-9))) + 1}f}"


def cpu_info():
    """The processor's model, family and model numbers, and flags, from
    /proc/cpuinfo (empty where there is none)."""
    fields = {}
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            key, _, value = line.partition(":")
            key = key.strip()
            if key in ("model name", "cpu family", "model", "flags") and key not in fields:
                fields[key] = value.strip()
    except OSError:
        pass
    return fields


def ask_library(flag):
    """What the program's own library says of itself here
    (tamblorin_kernel_run --fastest: its kernel; --buffers: where its
    buffers sit in their pages)."""
    try:
        return subprocess.run([str(BUILD / "tests" / "tamblorin_kernel_run"), flag], capture_output=True, text=True,
                              check=True).stdout.strip() or "unknown"
    except (OSError, subprocess.CalledProcessError):
        return "unknown (no tamblorin_kernel_run in build/release)"


def processors():
    """The processors this process may run on (taskset, a container's
    share), not the machine's."""
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def commit():
    """The commit measured, and whether the tree differs from it."""
    try:
        head = subprocess.run(["git", "-C", str(ROOT), "rev-parse", "--short", "HEAD"], capture_output=True,
                              text=True, check=True).stdout.strip()
        dirty = subprocess.run(["git", "-C", str(ROOT), "status", "--porcelain", "--untracked-files=no"],
                               capture_output=True, text=True, check=True).stdout.strip()
        return head + (" with changes" if dirty else "")
    except (OSError, subprocess.CalledProcessError):
        return "unknown commit"


def describe_host(verbose):
    """Prints what the figures were measured on, and warns of a loaded host."""
    info = cpu_info()
    try:
        fs = subprocess.run(["df", "-T", str(DATA)], capture_output=True, text=True).stdout.splitlines()[-1].split()[1]
    except (IndexError, OSError):
        fs = "unknown"
    load = os.getloadavg()[0]
    cores = processors()
    avx512 = "AVX-512" if "avx512f" in info.get("flags", "") else "no AVX-512"
    print(f"host: {info.get('model name', platform.processor() or 'unknown processor')} "
          f"(family {info.get('cpu family', '?')}, model {info.get('model', '?')}, {avx512}), "
          f"{cores} processors this run may use (of {os.cpu_count()}), Linux {platform.release()}, {fs} under {DATA}; "
          f"the program's kernel here: {ask_library('--fastest')}; load {load:.2f} at the start")
    print(f"commit: {commit()}, {time.strftime('%Y-%m-%d %H:%M')}")
    if verbose:
        # Where the program's buffers sit in their pages (HACKING.md).
        print(f"buffers: {ask_library('--buffers')}")
    if load > cores / 2:
        print(f"warning: the load ({load:.2f}) is above half the {cores} processors this run may use: "
              f"other work will spread the figures")
    print()


def sh(*cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def check_tools(args):
    """Names what is missing before anything runs, instead of a traceback later."""
    needed = {"valgrind": "valgrind", "/usr/bin/time": "time (GNU time)"}
    if not args.no_build:
        needed.update({"cmake": "cmake", "ninja": "ninja-build"})
    if args.plot:
        needed["gnuplot"] = "gnuplot"
    missing = [pkg for tool, pkg in needed.items() if shutil.which(tool) is None]
    if missing:
        sys.exit("bench.py needs " + ", ".join(missing) + " (Debian packages of those names)")


def build():
    sh("cmake", "--preset", "release", stdout=subprocess.DEVNULL)
    sh("cmake", "--build", "--preset", "release", "--target",
       "tamblorin", "tamblorin_gen", "tamblorin_kernel_run", "peer_stream", "peer_stdio", stdout=subprocess.DEVNULL)


def programs():
    return {
        "tamblorin": BUILD / "src" / "tamblorin",
        "scanf/printf": BUILD / "bench" / "peer_stdio",
        "streams": BUILD / "bench" / "peer_stream",
    }


WINDOWS_EXE = ROOT / "build" / "windows-x86" / "src" / "tamblorin.exe"
WINE_ROW = "tamblorin.exe (Wine)"


def wine_ready():
    """Whether the Windows program can run here, and if not why; starts
    Wine's server, kept up for a while, so that runs do not pay for it."""
    if shutil.which("wine") is None:
        print(f"no {WINE_ROW} row: wine is not installed (Debian: wine, and wine32:i386 for the 32-bit exe)\n")
        return False
    if not WINDOWS_EXE.exists():
        print(f"no {WINE_ROW} row: no Windows build at {WINDOWS_EXE.relative_to(ROOT)} "
              "(cmake --workflow --preset windows, or tools/windows-suite)\n")
        return False
    subprocess.run(["sh", "-c", "wineserver -p60; wine cmd /c exit"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return True


def command(name):
    if name == WINE_ROW:
        return ["wine", str(WINDOWS_EXE)]
    return [str(programs()[name])]


def input_for(ops, variant="mixed"):
    """The input, laid in the page cache as a file read back from disk is:
    written elsewhere, then copied once in large blocks. A file only just
    written by the generator's small writes reads at about half the speed
    (its pages are spread), which flatters every ratio to cat."""
    d = DATA / f"{variant}-{ops}"
    f = d / "tamblorin.in"
    if not f.exists():
        d.mkdir(parents=True, exist_ok=True)
        raw = d / "generated"
        if variant == "crlf":
            # The mixed input with CR LF line ends.
            raw.write_bytes(input_for(ops).read_bytes().replace(b"\n", b"\r\n"))
        else:
            with open(raw, "wb") as out:
                sh(str(BUILD / "bench" / "tamblorin_gen"), str(ops), variant, "1", stdout=out)
        shutil.copyfile(raw, f)
        raw.unlink()
    return f


def timed(cmd, cwd):
    """Wall seconds and peak resident KiB of one run. The peak comes from GNU
    time: a child forked from this interpreter would report the
    interpreter's pages as its own."""
    report = Path(cwd) / ".peak"
    # Into a file, never a pipe: Wine's background processes would hold it open.
    err = Path(cwd) / ".stderr"
    start = time.perf_counter()
    with open(err, "wb") as e:
        r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", str(report), *cmd], cwd=cwd,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=e)
    wall = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit(f"{cmd[0]} failed: {err.read_text()}")
    err.unlink()
    peak = int(report.read_text().split()[-1])
    report.unlink()
    return wall, peak


def instructions(cmd, cwd):
    out = Path(cwd) / "callgrind.out"
    r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *cmd],
                       cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    out.unlink(missing_ok=True)
    for line in r.stderr.splitlines():
        if "Collected :" in line:
            return int(line.split(":")[1].strip().replace(",", ""))
    return None


def digest(path):
    return hashlib.md5(Path(path).read_bytes()).hexdigest()


def side_by_side(src, runs, work, wine):
    """min, median seconds and peak KiB for each contender, runs alternating."""
    size = src.stat().st_size
    names = [*programs(), *([WINE_ROW] if wine else [])]
    dirs = {}
    for name in names:
        d = Path(work) / name.replace("/", "-").replace(" ", "-")
        d.mkdir()
        os.symlink(src, d / "tamblorin.in")
        dirs[name] = d
    times = {name: [] for name in ["cat", *names]}
    peaks = {name: 0 for name in times}
    for _ in range(runs):
        for name in times:
            if name == "cat":
                w, k = timed(["cat", str(src)], work)
            else:
                w, k = timed(command(name), dirs[name])
            times[name].append(w)
            peaks[name] = max(peaks[name], k)
    outputs = {digest(dirs[n] / "tamblorin.out") for n in programs()}
    if len(outputs) != 1:
        sys.exit("the programs disagree on the answers")
    if wine:
        # The same answers, each line ending in CR LF.
        lf = (dirs["tamblorin"] / "tamblorin.out").read_bytes()
        if (dirs[WINE_ROW] / "tamblorin.out").read_bytes() != lf.replace(b"\n", b"\r\n"):
            sys.exit("the Windows program's answers differ")
    return size, times, peaks, dirs


def rerun_three_ways(alternating, runs, file_dir, pause=5.0):
    """A rerun's times (each run replaces the last run's answers in its
    folder) taken three ways, as people run it: alternating with the others
    (side_by_side's), back to back (a script that reruns, a user pressing
    up-arrow) and with `pause` seconds between runs (a user who edits, then
    reruns: the last answers are on the disk by then). They disagree where
    the file system's write-out of the last answers meets the run; the
    slowest is the one a user meets, and is the one the table gives."""
    cmd = [str(programs()["tamblorin"])]
    back_to_back = [timed(cmd, file_dir)[0] for _ in range(runs)]
    paused = []
    for _ in range(max(runs // 2, 3)):
        time.sleep(pause)
        paused.append(timed(cmd, file_dir)[0])
    ways = {"alternating": alternating, "back to back": back_to_back, f"after {pause:.0f} s pauses": paused}
    slowest = max(ways, key=lambda w: statistics.median(ways[w]))
    print("tamblorin's rerun, three ways (median s of " + ", ".join(
        f"{len(t)}: {w} {secs(statistics.median(t))}" for w, t in ways.items()) +
        f"); the table gives the slowest, {slowest}\n")
    return ways[slowest]


def file_share(src, runs, work, file_dir):
    """What writing the answers into the file costs the run, told apart from
    the program's own time: the same run with tamblorin.out a link to
    /dev/null, in pairs with the one into the file. Each run into the file
    first truncates the last run's answers, as a user's rerun in the same
    folder does; on ext4 that alone took 40 to 90 ms of a 10^7 run."""
    null_dir = Path(work) / "answers-to-null"
    null_dir.mkdir()
    os.symlink(src, null_dir / "tamblorin.in")
    os.symlink(os.devnull, null_dir / "tamblorin.out")
    cmd = [str(programs()["tamblorin"])]
    to_file, to_null = [], []
    for _ in range(runs):
        to_file.append(timed(cmd, file_dir)[0])
        to_null.append(timed(cmd, null_dir)[0])
    ratios = [n / f for n, f in zip(to_null, to_file)]
    print(f"tamblorin with its answers to /dev/null: {statistics.median(to_null):.3f} s against "
          f"{statistics.median(to_file):.3f} s into the file (medians), {statistics.median(ratios):.2f} of "
          f"its time (median of {len(ratios)} pairs): the rest is the file system's")


def main():
    sys.stdout.reconfigure(line_buffering=True)  # a log read while it runs shows each line
    ap = argparse.ArgumentParser(description="Times tamblorin against its peers and cat, alternating runs, and "
                                 f"prints markdown tables. Inputs are generated once into {DATA.relative_to(ROOT)} "
                                 "(hundreds of MB at the default size) and kept for the next run: --clean removes them.")
    ap.add_argument("--ops", type=int, default=10_000_000, help="operations of the main input (default 10^7; "
                    "the variants take a quarter of it)")
    ap.add_argument("--runs", type=int, default=7, help="timed runs of each contender, alternating (default 7); "
                    "each figure is the minimum or the median of them")
    ap.add_argument("--plot", type=Path, help="also plot time against m into this PNG (needs gnuplot)")
    ap.add_argument("--no-build", action="store_true", help="use build/release as it is, without building")
    ap.add_argument("--verbose", action="store_true", help="also print what a developer reads: where the "
                    "program's buffers sit in their pages")
    ap.add_argument("--clean", action="store_true", help=f"remove the kept inputs ({DATA.relative_to(ROOT)}) and stop")
    args = ap.parse_args()
    if args.clean:
        if DATA.exists():
            size = sum(f.stat().st_size for f in DATA.rglob("*") if f.is_file())
            shutil.rmtree(DATA)
            print(f"removed {DATA} ({size / 1e6:.0f} MB)")
        else:
            print(f"nothing to remove: {DATA} is not there")
        return
    check_tools(args)
    DATA.mkdir(parents=True, exist_ok=True)
    if not args.no_build:
        build()
    describe_host(args.verbose)
    print(f"inputs: kept in {DATA} for the next run (python3 bench/bench.py --clean removes them)\n")

    wine = wine_ready()
    with tempfile.TemporaryDirectory() as work:
        src = input_for(args.ops)
        size, times, peaks, dirs = side_by_side(src, args.runs, work, wine)
        # Instruction counts: tamblorin on the full input; the slow peers on a
        # tenth of it (valgrind runs them some fifty times slower).
        small = input_for(max(args.ops // 10, 1000))
        ipb = {"tamblorin": instructions([str(programs()["tamblorin"])], dirs["tamblorin"]) / size}
        for name in ["scanf/printf", "streams"]:
            d = Path(work) / (name.replace("/", "-") + "-small")
            d.mkdir()
            os.symlink(small, d / "tamblorin.in")
            ipb[name] = instructions([str(programs()[name])], d) / small.stat().st_size
        tiny = input_for(1000)
        td = Path(work) / "tiny"
        td.mkdir()
        os.symlink(tiny, td / "tamblorin.in")
        tiny_peak = max(timed([str(programs()["tamblorin"])], td)[1] for _ in range(3))

        times["tamblorin"] = rerun_three_ways(times["tamblorin"], args.runs, dirs["tamblorin"])
        base = {n: min(t) for n, t in times.items()}
        print(f"m = {args.ops} operations, {size / 1e6:.1f} MB: each row of {args.runs} runs alternating with "
              f"the others, but tamblorin's, the slowest of its rerun timed three ways (alternating, back to "
              f"back, with pauses)\n")
        # Time as a factor of cat's: how far from reading the input alone.
        print("| program | min s | median s | MB/s | instr/byte | peak MiB | time ÷ cat's (lower is better) |")
        print("|---|---|---|---|---|---|---|")
        for name, t in times.items():
            i = f"{ipb[name]:.2f}" if name in ipb else ""
            print(f"| {name} | {secs(min(t))} | {secs(statistics.median(t))} | {size / min(t) / 1e6:.0f} | {i} | "
                  f"{peaks[name] / 1024:.1f} | {min(t) / base['cat']:.2f} |")
        print("\ninstr/byte: the instructions the whole process runs for each byte of this input, its start and "
              "the 10^4 initial values included (valgrind counts them, the same each time). The tests' guard of "
              "these counts on another input, so its figures are not these")
        print(f"\ntamblorin peak memory at m = 1000: {tiny_peak / 1024:.1f} MiB; at m = {args.ops}: "
              f"{peaks['tamblorin'] / 1024:.1f} MiB")
        file_share(src, args.runs, work, dirs["tamblorin"])
        if wine:
            ed = Path(work) / "wine-empty"
            ed.mkdir()
            (ed / "tamblorin.in").write_bytes(b"0 0\n")
            start_up = statistics.median(timed(command(WINE_ROW), ed)[0] for _ in range(max(args.runs, 3)))
            ratios = [w / l for w, l in zip(times[WINE_ROW], times["tamblorin"])]
            steady = [(w - start_up) / l for w, l in zip(times[WINE_ROW], times["tamblorin"])]
            print(f"\n{WINE_ROW}: {statistics.median(ratios):.2f} times the wall time of tamblorin, median of "
                  f"{len(ratios)} alternating pairs (min {min(ratios):.2f}, max {max(ratios):.2f}); "
                  f"of it, Wine's start-up on an input of no operations: {secs(start_up)} s (median); "
                  f"less that start-up, {statistics.median(steady):.2f} times tamblorin's")

        print("\n| tamblorin on variant | min s | MB/s |")
        print("|---|---|---|")
        m_variant = max(args.ops // 4, 1000)
        variant_dirs = {}
        best_of = {}
        for variant in ["queries", "assignments", "short", "blanks", "mixed", "turns", "crlf", "alternating"]:
            f = input_for(m_variant, variant)
            d = Path(work) / variant
            d.mkdir()
            os.symlink(f, d / "tamblorin.in")
            variant_dirs[variant] = d
            best = min(timed([str(programs()["tamblorin"])], d)[0] for _ in range(max(args.runs // 2, 1)))
            best_of[variant] = best
            print(f"| {variant} (m = {m_variant}) | {secs(best)} | {f.stat().st_size / best / 1e6:.0f} |")
        # What the order of the types costs here: the processor guesses a
        # type that alternates strictly, and guesses a random one wrong
        # half the time. Said as measured, whichever way it came out.
        ratio = best_of['turns'] / best_of['mixed']
        print(f"\nturns (mixed with the types strictly in turn) takes {ratio:.2f} of mixed's time: "
              + (f"the type's wrong guesses in random order cost about {1 - ratio:.0%} of mixed's time here"
                 if ratio < 1 else "on this host the random order costs nothing over the strict one"))
        lf, crlf, alternating = (instructions([str(programs()["tamblorin"])], variant_dirs[v])
                                 for v in ["mixed", "crlf", "alternating"])
        print(f"\nthe CR LF file (crlf: mixed with CR LF line ends) takes {crlf / lf:.3f} times the "
              f"instructions of the LF one; the alternating one (LF and CR LF in turn) {alternating / lf:.3f}")

        # Many small files in a row, as graders and test harnesses run them:
        # start-up is the program's speed there.
        ex = Path(work) / "small-files"
        ex.mkdir()
        shutil.copyfile(ROOT / "examples" / "tamblorin.in", ex / "tamblorin.in")
        runs = {"tamblorin": [], "cat": []}
        for _ in range(200):
            for name, cmd in (("tamblorin", [str(programs()["tamblorin"])]), ("cat", ["cat", "tamblorin.in"])):
                start = time.perf_counter()
                subprocess.run(cmd, cwd=ex, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
                runs[name].append(time.perf_counter() - start)
        ratios = [t / c for t, c in zip(runs["tamblorin"], runs["cat"])]
        print(f"\nsmall files: 200 runs each on the example, alternating: tamblorin "
              f"{statistics.median(runs['tamblorin']) * 1e3:.3f} ms a run, cat "
              f"{statistics.median(runs['cat']) * 1e3:.2f} ms; {statistics.median(ratios):.2f} times cat's "
              f"time (median of the pairs)")

        if args.plot:
            plot(args, work)


def plot(args, work):
    runs = 3
    rows = []
    for ops in sorted({10**4, 10**5, 10**6, args.ops}):
        src = input_for(ops)
        d = Path(work) / f"plot-{ops}"
        d.mkdir()
        os.symlink(src, d / "tamblorin.in")
        row = [ops]
        for path in programs().values():
            row.append(min(timed([str(path)], d)[0] for _ in range(runs)))
        row.append(min(timed(["cat", str(src)], d)[0] for _ in range(runs)))
        rows.append(row)
    info = cpu_info()
    host = f"{info.get('model name', 'unknown')} (family {info.get('cpu family', '?')}, model {info.get('model', '?')}), " \
           f"{processors()} processors, {ask_library('--fastest')} kernel\\n" \
           f"commit {commit()}, {time.strftime('%Y-%m-%d %H:%M')}, load {os.getloadavg()[0]:.2f}"
    data = Path(work) / "plot.dat"
    data.write_text("".join(" ".join(map(str, r)) + "\n" for r in rows))
    # cairo draws the dashes; the plain png terminal draws every line solid.
    terminal = "pngcairo" if "pngcairo" in subprocess.run(["gnuplot", "-e", "set terminal"], capture_output=True,
                                                          text=True).stderr else "png"
    script = f"""set terminal {terminal} size 900,600
set output '{args.plot}'
set title "tamblorin against its peers and cat (each point the minimum of {runs} runs)\\n{host}" noenhanced
set logscale xy
set xlabel 'operations (m)'
set ylabel 'wall seconds'
set key left top
plot '{data}' using 1:2 with linespoints title 'tamblorin', \\
     '' using 1:3 with linespoints title 'scanf/printf', \\
     '' using 1:4 with linespoints title 'streams', \\
     '' using 1:5 with linespoints dashtype 2 title 'cat (reading the input alone)'
"""
    subprocess.run(["gnuplot"], input=script, text=True, check=True)
    print(f"\nplot: {args.plot}")


if __name__ == "__main__":
    main()
