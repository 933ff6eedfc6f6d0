#!/usr/bin/python3
"""ck_formula_batch over a Dask cluster: the same output, in input order.

    ck_formula_dask.py [--scheduler ADDRESS] [--workers N] [--blocksize BYTES]
                       [--batch PATH] INPUT [OUTPUT]

INPUT is cut into partitions of about BYTES bytes, each ending at a line's
end (after a "\\n", so a CRLF pair stays whole); this process reads them and
sends each to a worker, which pipes its bytes through `ck_formula_batch -j 1`.
The workers need no access to INPUT, only the command, which must be
installed on every one of them (or at --batch PATH there).  The outputs are
written to OUTPUT (default standard output) in input order as each next one
is done, with at most two partitions a worker thread in flight, so memory
stays bounded whatever the input's length.

Without --scheduler, a LocalCluster of N worker processes (default: the
CPUs this process may run on) on 127.0.0.1 does the work.

Exit status as ck_formula_batch's: 0 if every line had nine fields, 1 if some
had another count (the first is reported with its line number in INPUT) or
the output could not be written, 2 for a usage error, an unreadable INPUT
or a worker that could not run the command.
"""
import argparse
import collections
import os
import subprocess
import sys

NAME = "ck_formula_dask.py"
COUNT = b"give me 9 args not "


def turn(data, batch):
    """On a worker: (output, status, standard error) of the command for data."""
    try:
        r = subprocess.run([batch, "-j", "1"], input=data, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, check=False)
    except OSError as e:
        import socket
        return b"", -1, ("cannot run %s on %s: %s" % (batch, socket.gethostname(), e)).encode()
    return r.stdout, r.returncode, r.stderr


def partitions(f, blocksize):
    """The bytes of f in pieces of about blocksize, each cut after a "\\n";
    the last may end without one."""
    carry = b""
    while True:
        try:
            block = f.read(blocksize)
        except OSError as e:
            raise InputError(e.strerror) from e
        if not block:
            break
        block = carry + block
        cut = block.rfind(b"\n") + 1
        if cut == 0:            # one long line so far: read on
            carry = block
            continue
        carry = block[cut:]
        yield block[:cut]
    if carry:
        yield carry


def count_messages(out):
    """In out, one line per input line: the line number, from 1, of the
    first count message, its count of fields, and how many messages there
    are; (0, 0, 0) if none."""
    n = out.count(b"\n" + COUNT) + out.startswith(COUNT)
    if n == 0:
        return 0, 0, 0
    at = 0 if out.startswith(COUNT) else out.find(b"\n" + COUNT) + 1
    fields = int(out[at + len(COUNT):out.index(b"!", at)])
    return out.count(b"\n", 0, at) + 1, fields, n


class InputError(Exception):
    pass


def run(client, args, f, out):
    """Send the partitions, write the outputs in order; the exit status."""
    threads = sum(client.nthreads().values()) or 1
    window = 2 * threads
    flight = collections.deque()
    parts = partitions(f, args.blocksize)
    more = True
    lines = bad = first_bad = first_fields = 0
    while True:
        while more and len(flight) < window:
            data = next(parts, None)
            if data is None:
                more = False
                break
            # Sent ahead on its own rather than inside the task.
            sent = client.scatter(data, hash=False)
            flight.append((sent, client.submit(turn, sent, args.batch, pure=False)))
        if not flight:
            break
        sent, fut = flight.popleft()
        data, status, err = fut.result()
        fut.release()
        sent.release()
        if status not in (0, 1):
            sys.stderr.write("%s: %s\n" % (NAME, err.decode(errors="replace").strip() or
                                           "%s exited with status %d" % (args.batch, status)))
            return 2
        out.write(data)
        if status == 1:
            k, fields, n = count_messages(data)
            if k == 0:      # status 1 with no count message: the command's own error
                sys.stderr.write("%s: %s\n" % (NAME, err.decode(errors="replace").strip()))
                return 2
            if bad == 0:
                first_bad, first_fields = lines + k, fields
            bad += n
        lines += data.count(b"\n")
    out.flush()
    if bad:
        sys.stderr.write("%s: %d %s without 9 fields, the first %s:%d (%d %s)\n" % (
            NAME, bad, "line" if bad == 1 else "lines", args.input, first_bad,
            first_fields, "field" if first_fields == 1 else "fields"))
        return 1
    return 0


def main(argv):
    p = argparse.ArgumentParser(prog=NAME, description="Turn many points, one line of nine "
                                "fields each, with ck_formula_batch on a Dask cluster.")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a running cluster's scheduler, e.g. tcp://host:8786 "
                   "(default: a LocalCluster on 127.0.0.1)")
    p.add_argument("--workers", metavar="N", type=int,
                   help="worker processes of the LocalCluster (default: the CPUs available)")
    p.add_argument("--blocksize", metavar="BYTES", type=int, default=16 << 20,
                   help="bytes a partition, about (default 16 MiB)")
    p.add_argument("--batch", metavar="PATH", default="ck_formula_batch",
                   help="the command on the workers (default: ck_formula_batch in their PATH)")
    p.add_argument("input", metavar="INPUT")
    p.add_argument("output", metavar="OUTPUT", nargs="?")
    args = p.parse_args(argv[1:])
    if args.blocksize < 1:
        p.error("--blocksize wants a number of bytes above 0")
    if args.workers is not None and (args.workers < 1 or args.scheduler):
        p.error("--workers wants a number above 0, and no --scheduler")
    try:
        f = open(args.input, "rb")
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, args.input, e.strerror))
        return 2

    from dask.distributed import Client, LocalCluster
    try:
        out = open(args.output, "wb") if args.output else sys.stdout.buffer
        if args.scheduler:
            with Client(args.scheduler) as client:
                return run(client, args, f, out)
        n = args.workers or len(os.sched_getaffinity(0))
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None) as cluster, \
                Client(cluster) as client:
            return run(client, args, f, out)
    except InputError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, args.input, e))
        return 2
    except OSError as e:
        # Writing OUTPUT, or opening it.
        sys.stderr.write("%s: %s: %s\n" % (NAME, args.output or "(standard output)", e.strerror))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
