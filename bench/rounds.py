"""What the peer benchmarks share: the machine's heading, cores to pin to,
interleaved rounds and the ratio cells made from them.

Every figure the peer benchmarks print is a ratio of interleaved rounds:
each round runs every way once, in a new order (seeded, so a run can be
repeated), and a way's ratio in a round is its time over the reference's
time in the same round.  A cell is the median of those ratios, their
range, and the number of rounds.
"""
import os
import platform
import random
import statistics
import time


def cpu_heading():
    """The CPU's model, core count and the flags that matter to these
    benchmarks, and the kernel: the lines a table is read under."""
    model, flags = "unknown processor", set()
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name") and model == "unknown processor":
                    model = line.split(":", 1)[1].strip()
                elif line.startswith("flags") and not flags:
                    flags = set(line.split(":", 1)[1].split())
    except OSError:
        pass
    wanted = ["sse4_2", "avx", "avx2", "fma", "avx512f", "avx512dq", "avx512bw", "avx512vl",
              "avx512ifma", "avx512vbmi", "avx512_vbmi2"]
    have = [f for f in wanted if f in flags]
    load = open("/proc/loadavg").read().split()[0] if os.path.exists("/proc/loadavg") else "?"
    return ("%s, %d cores, Linux %s (%s); flags: %s; load average %s" % (
        model, os.cpu_count() or 0, platform.release(), platform.machine(),
        " ".join(have) or "none of " + " ".join(wanted), load))


def parse_cores(text):
    """Cores from a taskset-style list: '8-11' or '2,4,6'."""
    cores = []
    for item in text.split(","):
        if "-" in item:
            lo, hi = item.split("-")
            cores += range(int(lo), int(hi) + 1)
        else:
            cores.append(int(item))
    return cores


def default_cores(n=4):
    """n cores to pin to: 8 to 8+n-1 where this process may use them all,
    else the last n of its affinity mask."""
    mask = sorted(os.sched_getaffinity(0))
    want = list(range(8, 8 + n))
    if all(c in mask for c in want):
        return want
    return mask[-n:]


def interleave(ways, rounds, seed=1, warm=1):
    """Run each of ways (name -> callable returning its seconds, or None to
    be timed from outside) once a round, in a new order each round, after
    `warm` untimed rounds.  Returns name -> list of seconds, in round
    order."""
    rng = random.Random(seed)
    names = list(ways)
    times = {k: [] for k in names}
    for r in range(warm + rounds):
        order = names[:]
        rng.shuffle(order)
        for k in order:
            t0 = time.perf_counter()
            s = ways[k]()
            if s is None:
                s = time.perf_counter() - t0
            if r >= warm:
                times[k].append(s)
    return times


def ratio_cell(t, ref):
    """Median (min-max) of t[i] / ref[i] over the rounds, and the count."""
    r = sorted(a / b for a, b in zip(t, ref))
    if not r:
        return "-"
    if len(r) == 1:
        return "%s (1 round)" % fmt(r[0])
    return "%s (%s–%s, %d rounds)" % (fmt(statistics.median(r)), fmt(r[0]), fmt(r[-1]), len(r))


def fmt(x):
    return "%.2f" % x if x >= 0.1 else "%.3f" % x


def per_item(t, n, unit="ns"):
    """The median of the times t, per item of n, in ns."""
    return "%.0f" % (statistics.median(t) / n * 1e9) if statistics.median(t) / n * 1e9 >= 10 \
        else "%.1f" % (statistics.median(t) / n * 1e9)
