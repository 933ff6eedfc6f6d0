#!/usr/bin/python3
"""ck_formula_batch over a Dask cluster: the same output, in input order.

    ck_formula_dask.py [--scheduler ADDRESS] [--workers N] [--blocksize BYTES]
                       [--batch PATH] INPUT [OUTPUT]

INPUT is cut into partitions of about BYTES bytes, each ending at a line's
end (after a "\\n", so a CRLF pair stays whole); this process reads them and
sends each to a worker, which pipes its bytes through `ck_formula_batch -j 1`.
The workers need no access to INPUT, only the command, which must be
installed on every one of them (or at --batch PATH there).  The outputs are
written in input order as each next one is done, with at most two
partitions a worker thread in flight, so memory stays bounded whatever the
input's length.  INPUT "-" is standard input.

Without OUTPUT, or with "-", the lines go to standard output.  An OUTPUT
that is a regular file, or none yet, is written through a temporary file
beside it (beside the file a symlink names), renamed over it once every
line is written, so that a run that fails leaves OUTPUT as it was; any
other OUTPUT (a FIFO, a terminal) is written directly.  An OUTPUT that is
INPUT itself, by any name or link, is refused, as cat refuses it.

Without --scheduler, a LocalCluster of N worker processes (default: the
CPUs this process may run on) on 127.0.0.1 does the work.

Exit status as ck_formula_batch's: 0 if every line had nine fields, 1 if some
had another count (the first is reported with its line number in INPUT) or
the output could not be written, 2 for a usage error, an unreadable INPUT,
an OUTPUT that is INPUT, a Python without Dask or a worker that could not
run the command.  Ended by a closed pipe, as in "| head", it stops quietly
by the same signal as the command.
"""
import argparse
import collections
import os
import signal
import stat
import subprocess
import sys
import tempfile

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


def same_file(f, path):
    """Whether path (standard output when None), after every symlink, is
    the regular file f reads: the same device and inode, whatever the name
    or hard link."""
    try:
        a = os.fstat(f.fileno())
        b = os.fstat(sys.stdout.fileno()) if path is None else os.stat(path)
    except OSError:
        return False
    return stat.S_ISREG(b.st_mode) and (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


class Output:
    """Where the lines go: standard output when path is None; the file
    itself when it exists and is no regular file; otherwise a temporary
    file beside it, given the mode the file has or would be made with and
    renamed over it by commit.  discard removes the temporary file."""

    def __init__(self, path):
        self.temp = None
        if path is None:
            self.file = sys.stdout.buffer
            return
        self.target = os.path.realpath(path)
        try:
            mode = os.stat(self.target).st_mode
        except FileNotFoundError:
            mask = os.umask(0)
            os.umask(mask)
            mode = stat.S_IFREG | (0o666 & ~mask)
        if not stat.S_ISREG(mode):
            self.file = open(self.target, "wb")
            return
        fd, self.temp = tempfile.mkstemp(dir=os.path.dirname(self.target),
                                         prefix="." + os.path.basename(self.target) + ".")
        self.file = os.fdopen(fd, "wb")
        try:
            os.fchmod(fd, stat.S_IMODE(mode))
        except OSError:
            self.discard()
            raise

    def commit(self):
        self.file.flush()
        if self.temp:
            self.file.close()
            os.replace(self.temp, self.target)
            self.temp = None

    def discard(self):
        if self.temp:
            try:
                self.file.close()
            except OSError:
                pass
            os.unlink(self.temp)
            self.temp = None


def run(client, args, name, f, out):
    """Send the partitions, write the outputs in order; the exit status.
    Ended early (a closed pipe, say), it cancels the tasks in flight, lest
    a worker start one whose partition the closing client has dropped."""
    flight = collections.deque()
    try:
        return send(client, args, name, f, out, flight)
    finally:
        if flight:
            client.cancel([fut for _, fut in flight])


def send(client, args, name, f, out, flight):
    """run's work, with flight the (partition, task) pairs sent."""
    threads = sum(client.nthreads().values()) or 1
    window = 2 * threads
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
    if bad:
        sys.stderr.write("%s: %d %s without 9 fields, the first %s:%d (%d %s)\n" % (
            NAME, bad, "line" if bad == 1 else "lines", name, first_bad,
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
        from dask.distributed import Client, LocalCluster
    except ImportError:
        sys.stderr.write("%s: no Dask for %s: install Debian's python3-distributed\n" % (
            NAME, sys.executable))
        return 2
    name = "(standard input)" if args.input == "-" else args.input
    try:
        f = sys.stdin.buffer if args.input == "-" else open(args.input, "rb")
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, name, e.strerror))
        return 2
    path = None if args.output in (None, "-") else args.output
    outname = path or "(standard output)"
    if same_file(f, path):
        sys.stderr.write("%s: %s: is the input file\n" % (NAME, outname))
        return 2
    try:
        out = Output(path)
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, outname, e.strerror))
        return 1

    try:
        if args.scheduler:
            with Client(args.scheduler) as client:
                status = run(client, args, name, f, out.file)
        else:
            n = args.workers or len(os.sched_getaffinity(0))
            with LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                              host="127.0.0.1", dashboard_address=None) as cluster, \
                    Client(cluster) as client:
                status = run(client, args, name, f, out.file)
        if status != 2:
            out.commit()
        return status
    except InputError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, name, e))
        return 2
    except BrokenPipeError:
        # Quiet, as the command and other filters: the cluster is closed,
        # then the signal a closed pipe sends ends this process too.
        out.discard()
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGPIPE)
        return 1
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, outname, e.strerror))
        return 1
    finally:
        out.discard()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
