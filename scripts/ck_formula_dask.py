#!/usr/bin/python3
"""ck_formula_batch over a Dask cluster: the same output, in input order.

    ck_formula_dask.py [--scheduler ADDRESS [--shared]] [--workers N]
                       [--blocksize BYTES] [-d CHAR] [--batch PATH]
                       [--parts] INPUT [OUTPUT]

Where the workers see INPUT, a regular file (always on the LocalCluster;
with --scheduler when --shared says so), each reads its own partitions:
the bytes of INPUT cut every BYTES (by default 128 MiB, or less so that
each worker thread has two, but not under 16 MiB), each partition the
lines that begin in its range, turned by `ck_formula_batch -j 1 --bytes=START-END INPUT`
with its standard output on a part file, written under a temporary name
and renamed once whole, so that a task that Dask runs again (its worker
lost) writes the same part.  The parts go in a directory beside OUTPUT
(with --shared and no OUTPUT file, beside INPUT; on the LocalCluster, the
temporary directory), which the workers must see too.  This process moves
counts only: lines, bytes, bad lines and statuses.  Into an OUTPUT file
the workers copy each part themselves, at the sum of the sizes before it
(copy_file_range, else read and write at that offset); onto any other
OUTPUT this process puts them one after the other by the kernel
(copy_file_range, else sendfile).  Each part is removed once placed.  With --parts, OUTPUT is a directory, made new, of the parts
part-00000 on, whose concatenation is the command's output for INPUT; it
appears, renamed, only once every part is there.  For INPUT "-", a FIFO,
or --scheduler without --shared, the partitions go through this process
as follows.

INPUT is cut into partitions of about BYTES bytes (16 MiB), each ending at a line's
end (after a "\\n", so a CRLF pair stays whole); this process reads them and
sends each to a worker, which pipes its bytes through `ck_formula_batch -j 1`
(with `-d CHAR` when given: fields separated by that byte).  The workers
need no access to INPUT, only the command, which must be installed on every
one of them (or at --batch PATH there); it is run once on a worker, on no
input, before the first partition, so that a command missing there, or
one that refuses its options, is said at once, also for an empty INPUT.
The outputs are written in input order as each next one is done, with at
most two partitions a worker thread in flight, so memory stays bounded
whatever the input's length.  INPUT "-" is standard input.  A byte-order
mark is skipped at the start of INPUT only, as the command skips it at the
start of a file: one that starts a later line (two spreadsheet exports one
after the other) is data.

Without OUTPUT, or with "-", the lines go to standard output.  An OUTPUT
that is a regular file named by its path, or none yet, is written through a
temporary file beside it (beside the file a symlink names), renamed over it
once every line is written, so that a run that fails leaves OUTPUT as it
was.  Any other OUTPUT (a FIFO, a terminal, /dev/stdout, /dev/fd/N) is
written in place as the lines come, through the descriptor it names, so
that `ck_formula_dask.py in.txt /dev/stdout >> log` appends.  An OUTPUT
that is INPUT itself, by any name or link, is refused, as cat refuses it.

Without --scheduler, a LocalCluster of N worker processes (default: the
CPUs this process may run on) on 127.0.0.1 does the work.  How long to try
to reach a scheduler is Dask's setting distributed.comm.timeouts.connect
(environment: DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT, e.g. 5s).

Exit status as ck_formula_batch's: 0 if every line had nine fields, 1 if some
had another count (the first is reported with its line number in INPUT) or
the output could not be written, 2 for a usage error, an unreadable INPUT,
an OUTPUT that is INPUT, memory that ran out, a Python without Dask, a
scheduler that could not be reached or was lost, a worker that could not
run the command, or one that does not see INPUT with --shared.  Ended by a
closed pipe, as in "| head", it stops quietly by the same signal as the
command; ended by SIGTERM, SIGHUP or SIGINT, it removes
its temporary file, closes the cluster it started and ends by that signal
(status 128 + its number), without a message.
"""
import argparse
import collections
import errno
import logging
from multiprocessing import resource_tracker
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import warnings

NAME = "ck_formula_dask.py"
COUNT = b"give me 9 args not "
MARK = b"\xef\xbb\xbf"
# The most read at once: a partition or a long line grows by such reads
# rather than by one read of its whole size, which Python would allocate
# in full first, whatever the input's length.
READ_MAX = 1 << 24
STOPS = (signal.SIGTERM, signal.SIGHUP, signal.SIGINT)


def command(batch, delimiter):
    return [batch, "-j", "1"] + (["-d", delimiter] if delimiter is not None else [])


def leading_line(delimiter):
    """A line of nine fields, in the fields' separator, whose answer is one
    line: put before a partition so that the partition does not start the
    command's input."""
    d = b" " if delimiter is None else delimiter
    return d.join([b"1" if d == b"0" else b"0"] * 9) + b"\n"


def turn(data, batch, delimiter=None, marked=False):
    """On a worker: (output, status, standard error) of the command for data.

    The command skips a byte-order mark at the start of its input, as it
    must for INPUT's first partition; any later partition that starts with
    one (or with the start of one) is data there.  No byte put before it on
    the same line leaves that line's fields as they are, and the command
    has no way to be told to keep the mark; so such a partition goes after
    a whole line of its own, whose answer, always exactly one line, is
    taken off again.  Moving the cut instead would give a partition of any
    length when every line starts with a mark (one-row exports, one after
    the other), and memory would no longer be bounded.
    """
    lead = leading_line(delimiter) if marked else b""
    try:
        r = subprocess.run(command(batch, delimiter), input=lead + data if lead else data,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        import socket
        return b"", -1, ("cannot run %s on %s: %s" % (batch, socket.gethostname(), e)).encode()
    out = r.stdout
    if lead and r.returncode in (0, 1):
        out = out[out.find(b"\n") + 1:]
    return out, r.returncode, r.stderr


# The last range's end: whatever the file's length when a worker reads it.
END = (1 << 63) - 1
SUMMARY = re.compile(rb"(\d+) lines? without 9 fields, the first .*:(\d+) \((\d+) fields?\)\n\Z", re.S)
WRITE_ERROR = re.compile(rb": write error: ([^\n]*)")


def turn_range(batch, delimiter, path, start, end, parts, index):
    """On a worker that sees path: the command on the lines of path that
    begin in [start, end), its standard output the file parts/part-NNNNN
    (index), written under a temporary name and renamed once whole, so
    that a task run again, its worker lost, writes the same part.  What
    comes back is counts only: ((lines, bytes), status, standard error),
    or for a part that could not be made (None, -2, what the system said).
    The lines are counted by wc, the command's own summary says the rest."""
    import socket
    final = os.path.join(parts, "part-%05d" % index)
    try:
        fd, temp = tempfile.mkstemp(dir=parts, prefix=".part-%05d." % index)
    except OSError as e:
        return None, -2, e.strerror.encode()
    try:
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(fd, 0o666 & ~mask)
        try:
            r = subprocess.run(command(batch, delimiter) + ["--bytes=%d-%d" % (start, end), "--", path],
                               stdin=subprocess.DEVNULL, stdout=fd, stderr=subprocess.PIPE,
                               check=False)
        except OSError as e:
            return None, -1, ("cannot run %s on %s: %s" % (batch, socket.gethostname(), e)).encode()
        if r.returncode not in (0, 1):
            return None, r.returncode, r.stderr
        size = os.fstat(fd).st_size
        os.lseek(fd, 0, os.SEEK_SET)
        try:
            wc = subprocess.run(["wc", "-l"], stdin=fd, stdout=subprocess.PIPE, check=True)
            lines = int(wc.stdout.split()[0])
        except (OSError, subprocess.CalledProcessError, ValueError, IndexError) as e:
            return None, -1, ("cannot count lines on %s: %s" % (socket.gethostname(), e)).encode()
        os.close(fd)
        fd = -1
        if r.returncode == 0 or SUMMARY.search(r.stderr):
            os.replace(temp, final)
            temp = None
        return (lines, size), r.returncode, r.stderr
    except OSError as e:
        return None, -2, e.strerror.encode()
    finally:
        if fd >= 0:
            os.close(fd)
        if temp:
            try:
                os.unlink(temp)
            except OSError:
                pass


def cat(src, at, fd):
    """The rest of src from at onto fd, by cat."""
    os.lseek(src, at, os.SEEK_SET)
    r = subprocess.run(["cat"], stdin=src, stdout=fd, stderr=subprocess.PIPE, check=False)
    if r.returncode == -signal.SIGPIPE:
        raise BrokenPipeError(errno.EPIPE, os.strerror(errno.EPIPE))
    if r.returncode != 0:
        said = r.stderr.decode(errors="replace").strip().rpartition(": ")[2]
        raise OSError(errno.EIO, said or "cat exited with status %d" % r.returncode)


def check_range(batch, delimiter, path):
    """On a worker: (status, standard error) of the command on an empty
    range of path, which turns nothing: it must take the options, and see
    path, before the first part."""
    import socket
    try:
        os.close(os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC))
    except OSError as e:
        # The file this process sees, and the worker not: another
        # machine's, or one mounted here only.
        return -1, ("%s: %s on %s, a worker: with --shared, every worker must see INPUT "
                    "at that path" % (path, e.strerror, socket.gethostname())).encode()
    try:
        r = subprocess.run(command(batch, delimiter) + ["--bytes=0-0", "--", path],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, check=False)
    except OSError as e:
        return -1, ("cannot run %s on %s: %s" % (batch, socket.gethostname(), e)).encode()
    return r.returncode, r.stderr


def copy_range(src, dst, count, at, offset):
    """copy_file_range: up to count bytes of src from at onto dst, at
    offset (None: where dst is); None where the two files do not allow it
    (another filesystem, an old kernel, dst opened to append)."""
    if not hasattr(os, "copy_file_range"):
        return None
    try:
        return os.copy_file_range(src, dst, count, at, offset)
    except OSError as e:
        if e.errno not in (errno.EXDEV, errno.EINVAL, errno.ENOSYS, errno.EBADF,
                           errno.EOPNOTSUPP, errno.ETXTBSY):
            raise
        return None


def place(path, dest, offset):
    """On a worker that sees both: the file at path written into the file
    dest from offset on, by the kernel where it can (copy_file_range),
    else through this process; (bytes, None) or (None, what the system
    said).  The same bytes at the same place however often it runs, so a
    task run again, its worker lost halfway, mends what that one left."""
    try:
        src = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    except OSError as e:
        return None, e.strerror.encode()
    dst = -1
    try:
        dst = os.open(dest, os.O_WRONLY | os.O_CLOEXEC)
        n = os.fstat(src).st_size
        at = 0
        ranged = True
        while at < n:
            k = copy_range(src, dst, n - at, at, offset + at) if ranged else None
            if k is None:
                ranged = False
                data = memoryview(os.pread(src, min(n - at, READ_MAX), at))
                k = len(data)
                done = 0
                while done < k:
                    done += os.pwrite(dst, data[done:], offset + at + done)
            if k == 0:
                return None, b"shorter than it was"
            at += k
        return n, None
    except OSError as e:
        return None, e.strerror.encode()
    finally:
        os.close(src)
        if dst >= 0:
            os.close(dst)


def copy_file(path, fd):
    """Every byte of the file at path onto fd, by the kernel: with
    copy_file_range where both ends allow it, else sendfile; no byte goes
    through this process."""
    src = os.open(path, os.O_RDONLY | os.O_CLOEXEC)
    try:
        n = os.fstat(src).st_size
        at = 0
        ranged = True
        while at < n:
            k = copy_range(src, fd, n - at, at, None) if ranged else None
            if k is None:
                ranged = False
                try:
                    k = os.sendfile(fd, src, at, n - at)
                except BlockingIOError:
                    select.select([], [fd], [])
                    continue
                except OSError as e:
                    # sendfile writes no file opened to append: cat does.
                    if e.errno != errno.EINVAL:
                        raise
                    cat(src, at, fd)
                    return
            if k == 0:
                break
            at += k
    finally:
        os.close(src)


def failure(batch, status, err):
    """What the command said as it failed, as one line: the lines of err
    joined, without the usage line it adds when it refuses its options.
    Those options are this script's, passed on: the refusal is said in
    this script's name, and the command's usage would only mislead."""
    lines = [line.strip() for line in err.split(b"\n")]
    usage = any(line.startswith(b"usage: ") for line in lines)
    said = b"; ".join(line for line in lines if line and not line.startswith(b"usage: "))
    if not said:
        return "%s exited with status %d" % (batch, status)
    if usage:
        for name in (b"ck_formula_batch", os.fsencode(os.path.basename(batch))):
            if said.startswith(name + b": "):
                said = said[len(name) + 2:]
                break
    return said.decode(errors="replace")


def partitions(read, blocksize):
    """The bytes read gives, in pieces of at least blocksize (or up to the
    end), each cut after its last "\\n"; the last may end without one.

    A long line grows by reads of its length so far, at most READ_MAX each,
    and only the bytes just read are searched for its end, so that a line
    costs time linear in its length, whatever blocksize is.
    """
    buf = bytearray()
    cut = 0                     # just after the last "\n" in buf, 0 if none
    while True:
        want = blocksize - len(buf) if len(buf) < blocksize else len(buf)
        try:
            block = read(min(want, READ_MAX))
        except OSError as e:
            raise InputError(e.strerror) from e
        if not block:
            break
        at = len(buf)
        buf += block
        end = buf.rfind(b"\n", at)
        if end >= 0:
            cut = end + 1
        if len(buf) >= blocksize and cut:
            yield bytes(buf[:cut])
            del buf[:cut]
            cut = 0
    if buf:
        yield bytes(buf)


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


class ClusterError(Exception):
    pass


class SchedulerLost(ClusterError):
    """The scheduler gone in the middle of the run.  What Dask logs as it
    tries to reach it again, and gives up, is of no use then: the run is
    lost, and said in one line."""

    def __init__(self):
        super().__init__()
        logging.disable(logging.CRITICAL)


class Stopped(KeyboardInterrupt):
    """SIGTERM, SIGHUP or SIGINT: a KeyboardInterrupt, so that a wait in
    Dask's client gives up its task as it does for one."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def stop(signum, frame):
    # The first one only: a second while the cluster closes would leave
    # it half closed.  What the cluster says as it is closed on its way
    # (tasks lost, workers gone) is of no use then.
    for s in STOPS:
        signal.signal(s, signal.SIG_IGN)
    logging.disable(logging.CRITICAL)
    warnings.simplefilter("ignore")
    raise Stopped(signum)


def die_by(signum):
    """End this process by signum, as the default action would have."""
    signal.signal(signum, signal.SIG_DFL)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, [signum])
    os.kill(os.getpid(), signum)
    os._exit(128 + signum)


def descriptor(path):
    """The descriptor that path names when it is one of this process's own
    (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a symlink to one); else
    None.  Reopening such a path would open anew the file behind it, at its
    start and without the descriptor's O_APPEND."""
    own = re.compile(r"/proc/(?:self|thread-self|%d(?:/task/\d+)?)/fd/(\d+)\Z" % os.getpid())
    p = os.path.abspath(path)
    for _ in range(40):         # as many links as the kernel follows
        p = os.path.join(os.path.realpath(os.path.dirname(p)), os.path.basename(p))
        m = own.match(p)
        if m:
            return int(m.group(1))
        if not os.path.islink(p):
            return None
        p = os.path.join(os.path.dirname(p), os.readlink(p))
    return None


def write_all(fd, data):
    """Write every byte of data to fd, however short each write is (a pipe
    takes what fits; a non-blocking one may take nothing until its reader
    reads)."""
    view = memoryview(data)
    while view:
        try:
            n = os.write(fd, view)
        except BlockingIOError:
            select.select([], [fd], [])
            continue
        view = view[n:]


def same_file(f, path, fd):
    """Whether the output (path, or descriptor fd), after every symlink, is
    the regular file f reads: the same device and inode, whatever the name
    or hard link."""
    try:
        a = os.fstat(f.fileno())
        b = os.fstat(fd) if fd is not None else os.stat(path)
    except OSError:
        return False
    return stat.S_ISREG(b.st_mode) and (a.st_dev, a.st_ino) == (b.st_dev, b.st_ino)


def remove_tree(path):
    """path and all in it, removed again while it is there: a task that
    still runs on a worker whose scheduler was lost, which nothing here can
    wait for, may put a file in it as it goes."""
    for _ in range(100):
        shutil.rmtree(path, ignore_errors=True)
        if not os.path.lexists(path):
            break


class Output:
    """Where the lines go: the descriptor fd, in place, when one is given;
    the file at path in place when it exists and is no regular file;
    otherwise a temporary file beside it, given the mode the file has or
    would be made with and renamed over it by commit.  discard removes the
    temporary file."""

    def __init__(self, path, fd):
        self.temp = None
        self.own = False
        self.scratch = None
        if fd is not None:
            os.fstat(fd)        # EBADF when it is closed
            self.fd = fd
            return
        self.target = os.path.realpath(path)
        try:
            mode = os.stat(self.target).st_mode
        except FileNotFoundError:
            mask = os.umask(0)
            os.umask(mask)
            mode = stat.S_IFREG | (0o666 & ~mask)
        if not stat.S_ISREG(mode):
            self.fd = os.open(self.target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_CLOEXEC)
            self.own = True
            return
        self.fd, self.temp = tempfile.mkstemp(dir=os.path.dirname(self.target),
                                              prefix="." + os.path.basename(self.target) + ".")
        self.own = True
        try:
            os.fchmod(self.fd, stat.S_IMODE(mode))
        except OSError:
            self.discard()
            raise

    def write(self, data):
        write_all(self.fd, data)

    def commit(self):
        if self.temp:
            os.close(self.fd)
            self.own = False
            os.replace(self.temp, self.target)
            self.temp = None

    def parts(self, near):
        """A new directory for the workers' parts: beside OUTPUT when it
        is a file, else beside near (None: the temporary directory)."""
        if self.temp:
            where, name = os.path.dirname(self.target), os.path.basename(self.target)
        else:
            where, name = near, "ck_formula_dask"
        self.scratch = tempfile.mkdtemp(dir=where, prefix="." + name + ".")
        return self.scratch

    def discard(self):
        if self.scratch:
            remove_tree(self.scratch)
            self.scratch = None
        if self.own:
            try:
                os.close(self.fd)
            except OSError:
                pass
            self.own = False
        if self.temp:
            os.unlink(self.temp)
            self.temp = None


def run(client, args, name, f, out):
    """Send the partitions, write the outputs in order; the exit status.
    Ended early (a closed pipe, say), it cancels the tasks in flight, lest
    a worker start one whose partition the closing client has dropped."""
    flight = collections.deque()
    try:
        return send(client, args, name, f, out, flight)
    except SchedulerLost:
        flight.clear()      # a cancel would wait to reach it again
        raise
    finally:
        if flight:
            try:
                client.cancel([fut for _, fut in flight])
            except Exception:
                pass    # the cluster is gone: nothing left to cancel


def work(client, args, name, f, out, outname, shared):
    if shared:
        return run_shared(client, args, name, os.path.abspath(args.input), out, outname)
    return run(client, args, name, f, out)


def result(fut):
    """fut's result, the cluster's failure as a ClusterError; a
    SchedulerLost when the scheduler went away: the connection the result
    comes by closed, or the client, which has begun to reach it again,
    cancelled every task."""
    from distributed import TimeoutError, wait
    from distributed.comm import CommClosedError
    try:
        while True:
            try:
                wait(fut, timeout=1)
                break
            except TimeoutError:
                # A task sent as the client found the scheduler gone is
                # never cancelled, nor ever done: the client's state says so.
                if fut.client.status != "running":
                    raise SchedulerLost() from None
        return fut.result()
    except SchedulerLost:
        raise
    except Exception as e:
        if isinstance(e, CommClosedError) or fut.client.status != "running":
            raise SchedulerLost() from e
        raise ClusterError(str(e).splitlines()[0] if str(e) else type(e).__name__) from e


def summary(name, bad, first_bad, first_fields):
    """The status of a run, and ck_formula_batch's summary of its lines
    without nine fields, the first named by its line number in INPUT."""
    if not bad:
        return 0
    sys.stderr.write("%s: %d %s without 9 fields, the first %s:%d (%d %s)\n" % (
        NAME, bad, "line" if bad == 1 else "lines", name, first_bad,
        first_fields, "field" if first_fields == 1 else "fields"))
    return 1


def send(client, args, name, f, out, flight):
    """run's work, with flight the (partition, task) pairs sent."""
    # The command and its options are checked first, on a worker, where
    # they must hold (the command need not be here): run on no input, it
    # answers nothing and exits 0, unless it refuses.  So a refusal comes
    # before any partition, once, and also when INPUT is empty.
    fut = client.submit(turn, b"", args.batch, args.delimiter, pure=False)
    flight.append((None, fut))
    _, status, err = result(fut)
    flight.popleft()
    fut.release()
    if status != 0:
        sys.stderr.write("%s: %s\n" % (NAME, failure(args.batch, status, err)))
        return 2
    threads = sum(client.nthreads().values()) or 1
    window = 2 * threads
    parts = partitions(f.read, args.blocksize or STREAM_BLOCK)
    first = True
    more = True
    lines = bad = first_bad = first_fields = 0
    while True:
        while more and len(flight) < window:
            data = next(parts, None)
            if data is None:
                more = False
                break
            # Sent ahead on its own rather than inside the task.  A later
            # partition that starts as a mark does is marked (see turn).
            marked = not first and MARK.startswith(data[:3])
            first = False
            try:
                if client.status != "running":
                    raise OSError(errno.ECONNRESET, "the scheduler is gone")
                sent = client.scatter(data, hash=False)
            except OSError as e:
                # Its connection to the scheduler closed (Dask's
                # CommClosedError), or none could be made again.
                raise SchedulerLost() from e
            flight.append((sent, client.submit(turn, sent, args.batch, args.delimiter, marked,
                                               pure=False)))
        if not flight:
            break
        sent, fut = flight.popleft()
        data, status, err = result(fut)
        fut.release()
        sent.release()
        # Any other status, 2 above all, is the command's failure, on a
        # worker other than the first one's, say: the run's too.
        if status not in (0, 1):
            sys.stderr.write("%s: %s\n" % (NAME, failure(args.batch, status, err)))
            return 2
        out.write(data)
        if status == 1:
            k, fields, n = count_messages(data)
            if k == 0:      # status 1 with no count message: the command's own error
                sys.stderr.write("%s: %s\n" % (NAME, failure(args.batch, status, err)))
                return 2
            if bad == 0:
                first_bad, first_fields = lines + k, fields
            bad += n
        lines += data.count(b"\n")
    return summary(name, bad, first_bad, first_fields)


class Parts:
    """OUTPUT a directory of parts, part-00000 on: made under a temporary
    name beside it, renamed to it by commit once every part is there."""

    def __init__(self, path):
        self.target = os.path.abspath(path)
        if os.path.lexists(self.target):
            raise FileExistsError(errno.EEXIST, os.strerror(errno.EEXIST))
        self.scratch = tempfile.mkdtemp(dir=os.path.dirname(self.target),
                                        prefix="." + os.path.basename(self.target) + ".")
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(self.scratch, 0o777 & ~mask)

    def parts(self, near):
        return self.scratch

    def commit(self):
        # What a task whose worker was lost left half written.
        for entry in os.listdir(self.scratch):
            if not re.match(r"part-\d{5,}\Z", entry):
                os.unlink(os.path.join(self.scratch, entry))
        os.rename(self.scratch, self.target)
        self.scratch = None

    def discard(self):
        if self.scratch:
            remove_tree(self.scratch)
            self.scratch = None


def settle(flight, status):
    """status, once the tasks in flight are done: a task already running
    is not stopped by a cancel, and would write its part after the parts'
    directory is gone, leaving it there again."""
    from distributed import TimeoutError, wait
    futs = [fut for _, fut in flight]
    # A second at a time, for a minute at most, and not once the scheduler
    # is gone: the tasks would never be done.
    for _ in range(60):
        if not futs or futs[0].client.status != "running":
            break
        try:
            wait(futs, timeout=1)
            break
        except TimeoutError:
            continue
        except Exception:
            break
    flight.clear()
    return status


# The partitions' size when none is given: through this process, small
# enough that two a worker thread in flight take little memory; read by
# the workers themselves, none held here, large enough that a task's own
# cost (Dask's round trip, two commands started) is a few per cent of its
# work, yet at least two a worker thread for the load to even out.
STREAM_BLOCK = 16 << 20
RANGE_BLOCK = (16 << 20, 128 << 20)


def ranges_size(size, threads):
    lo, hi = RANGE_BLOCK
    return max(lo, min(hi, -(-size // (2 * threads))))


def run_shared(client, args, name, path, out, outname):
    """Each partition read by a worker from path, which every worker sees,
    its output a part file in a directory they see too; here only counts
    come back.  A part's place in OUTPUT is the sum of the sizes before
    it: into a regular file the workers put the parts there themselves,
    as each place is known; onto any other OUTPUT this process puts them,
    one after the other, by the kernel (none when OUTPUT is the directory
    of parts).  The exit status."""
    parts = out.parts(None if args.scheduler is None else os.path.dirname(path))
    flight = collections.deque()
    placing = collections.deque()
    offset = 0
    try:
        fut = client.submit(check_range, args.batch, args.delimiter, path, pure=False)
        flight.append((None, fut))
        status, err = result(fut)
        flight.popleft()
        if status != 0:
            sys.stderr.write("%s: %s\n" % (NAME, failure(args.batch, status, err)))
            return 2
        size = os.stat(path).st_size
        threads = sum(client.nthreads().values()) or 1
        blocksize = args.blocksize or ranges_size(size, threads)
        count = max(1, -(-size // blocksize))
        window = 2 * threads
        lines = bad = first_bad = first_fields = 0
        index = 0
        while True:
            while index < count and len(flight) < window:
                start = index * blocksize
                end = END if index == count - 1 else start + blocksize
                flight.append((index, client.submit(turn_range, args.batch, args.delimiter, path,
                                                    start, end, parts, index, pure=False)))
                index += 1
            if not flight:
                break
            k, fut = flight.popleft()
            n, status, err = result(fut)
            fut.release()
            if status == -2 or (status == 1 and WRITE_ERROR.search(err)):
                # OUTPUT's write error, as the client's own would be: said
                # by main, which then keeps OUTPUT as it was.
                m = WRITE_ERROR.search(err)
                settle(flight, 1)
                raise OSError(errno.EIO, (m.group(1) if m else err).decode(errors="replace"))
            if status not in (0, 1) or (status == 1 and not SUMMARY.search(err)):
                sys.stderr.write("%s: %s\n" % (NAME, failure(args.batch, status, err)))
                return settle(flight, 2)
            if status == 1:
                m = SUMMARY.search(err)
                if bad == 0:
                    first_bad, first_fields = lines + int(m.group(2)), int(m.group(3))
                bad += int(m.group(1))
            lines += n[0]
            part = os.path.join(parts, "part-%05d" % k)
            if isinstance(out, Parts):
                pass
            elif out.temp is None:
                copy_file(part, out.fd)
                os.unlink(part)
            else:
                placing.append((part, client.submit(place, part, out.temp, offset, pure=False)))
                offset += n[1]
                while placing and (placing[0][1].done() or len(placing) > window):
                    placed(placing)
        while placing:
            placed(placing)
    except SchedulerLost:
        # a cancel would wait to reach it again
        flight.clear()
        placing.clear()
        raise
    except OSError as e:
        # OUTPUT's write error, or Dask's connection to a scheduler gone
        # (its CommClosedError is an OSError), which nothing is waited for.
        if client.status != "running" or type(e).__module__.startswith("distributed"):
            flight.clear()
            placing.clear()
            raise SchedulerLost() from e
        settle(flight, 1)
        raise
    finally:
        if flight or placing:
            try:
                client.cancel([fut for _, fut in flight] + [fut for _, fut in placing])
            except Exception:
                pass
    return summary(name, bad, first_bad, first_fields)


def placed(placing):
    """The oldest part put in place: its file removed, or OUTPUT's write
    error raised."""
    part, fut = placing.popleft()
    n, err = result(fut)
    fut.release()
    if n is None:
        raise OSError(errno.EIO, err.decode(errors="replace"))
    os.unlink(part)


def standard_descriptors():
    """Which of 0, 1 and 2 were closed when this process started; each is
    then opened on /dev/null, so that no file or socket opened later takes
    its number and is taken for standard input or output."""
    closed = set()
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            closed.add(fd)
    for fd in sorted(closed):
        got = os.open(os.devnull, os.O_RDONLY if fd == 0 else os.O_WRONLY)
        if got != fd:
            os.dup2(got, fd)
            os.close(got)
    return closed


def main(argv):
    closed = standard_descriptors()
    p = argparse.ArgumentParser(prog=NAME, description="Turn many points, one line of nine "
                                "fields each, with ck_formula_batch on a Dask cluster.")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a running cluster's scheduler, e.g. tcp://host:8786 "
                   "(default: a LocalCluster on 127.0.0.1)")
    p.add_argument("--workers", metavar="N", type=int,
                   help="worker processes of the LocalCluster (default: the CPUs available)")
    p.add_argument("--blocksize", metavar="BYTES", type=int,
                   help="bytes a partition, about (default: 16 MiB through this process; "
                   "read by the workers, 128 MiB, or less to give each worker thread two, "
                   "but not under 16 MiB)")
    p.add_argument("-d", "--delimiter", metavar="CHAR",
                   help="fields are separated by this one byte instead of blanks "
                   "(passed to ck_formula_batch)")
    p.add_argument("--shared", action="store_true",
                   help="the workers of --scheduler see INPUT, and OUTPUT's directory (or, "
                   "for standard output, INPUT's), at the same paths: they read their own "
                   "partitions and write their own parts")
    p.add_argument("--parts", action="store_true",
                   help="OUTPUT is a directory, made new, of the parts part-00000 on, "
                   "whose concatenation is the output")
    p.add_argument("--batch", metavar="PATH", default="ck_formula_batch",
                   help="the command on the workers (default: ck_formula_batch in their PATH)")
    p.add_argument("input", metavar="INPUT")
    p.add_argument("output", metavar="OUTPUT", nargs="?")
    args = p.parse_args(argv[1:])
    if args.blocksize is not None and args.blocksize < 1:
        p.error("--blocksize wants a number of bytes above 0")
    if args.workers is not None and (args.workers < 1 or args.scheduler):
        p.error("--workers wants a number above 0, and no --scheduler")
    if args.delimiter is not None:
        # Partitions are cut after a newline: it cannot separate fields.
        args.delimiter = os.fsencode(args.delimiter)
        if len(args.delimiter) != 1 or args.delimiter == b"\n":
            p.error("--delimiter wants one byte, not a newline")
    try:
        from dask.distributed import Client, LocalCluster
    except ImportError:
        sys.stderr.write("%s: no Dask for %s: install Debian's python3-distributed\n" % (
            NAME, sys.executable))
        return 2
    if args.shared and not args.scheduler:
        p.error("--shared wants --scheduler (a LocalCluster's workers see INPUT)")
    if args.parts and args.output in (None, "-"):
        p.error("--parts wants an OUTPUT, the directory to make")
    name = "(standard input)" if args.input == "-" else args.input
    try:
        if args.input == "-" and 0 in closed:
            raise OSError(9, os.strerror(9))
        f = open(0 if args.input == "-" else args.input, "rb", closefd=args.input != "-")
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, name, e.strerror))
        return 2
    # The workers read INPUT themselves where they see it: a regular file,
    # on a LocalCluster or with --shared.
    shared = (args.input != "-" and (not args.scheduler or args.shared) and
              stat.S_ISREG(os.fstat(f.fileno()).st_mode))
    if args.parts and not shared:
        sys.stderr.write("%s: --parts wants an INPUT that the workers read: a regular file, "
                         "on a LocalCluster or with --shared\n" % NAME)
        return 2
    path = None if args.output in (None, "-") else args.output
    outname = path or "(standard output)"
    fd = 1 if path is None or args.parts else descriptor(path)

    # From here a temporary file or a cluster may have to be cleaned up.
    for s in STOPS:
        signal.signal(s, stop)
    out = None
    try:
        if fd in closed:
            raise OSError(9, os.strerror(9))
        if args.parts:
            out = Parts(path)
        elif same_file(f, path, fd):
            sys.stderr.write("%s: %s: is the input file\n" % (NAME, outname))
            return 2
        else:
            out = Output(path, fd)
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, outname, e.strerror))
        return 1
    except Stopped as e:
        die_by(e.signum)

    try:
        if args.scheduler:
            # What Dask notes at INFO as it goes, among it a connection to
            # the scheduler closed (a scheduler lost), is no message of
            # this script's: its warnings and errors still are.
            logging.getLogger("distributed").setLevel(logging.WARNING)
            try:
                client = Client(args.scheduler)
            except Exception as e:
                sys.stderr.write("%s: scheduler %s: %s\n" % (
                    NAME, args.scheduler, str(e).splitlines()[0] if str(e) else type(e).__name__))
                return 2
            with client:
                status = work(client, args, name, f, out, outname, shared)
        else:
            n = args.workers or len(os.sched_getaffinity(0))
            # A ^C at a terminal, or its hangup, goes to the workers too,
            # each of which would print its traceback: they are started
            # with both blocked (as the cluster's own threads are), so
            # that this process alone takes them, and closes the cluster.
            # (multiprocessing's resource tracker, started first here, is
            # started with them blocked too, and unblocks SIGINT after.)
            # A SIGTERM meanwhile waits, as they do, until the cluster is
            # there to be closed; a second one ends the run at once.
            terminal = [signal.SIGINT, signal.SIGHUP]
            signal.pthread_sigmask(signal.SIG_BLOCK, terminal)
            resource_tracker.ensure_running()
            signal.pthread_sigmask(signal.SIG_BLOCK, terminal)
            waiting = []
            signal.signal(signal.SIGTERM, lambda signum, frame: waiting.append(signum)
                          if not waiting else die_by(signum))
            try:
                # The scheduler's HTTP server takes any free port, lest
                # another cluster on the machine have 8787 and it say so.
                # The workers' logs are kept quiet: a worker's heartbeat
                # that meets the scheduler closing first is logged as an
                # error, and what goes wrong in a task comes back with it.
                cluster = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                                       host="127.0.0.1", dashboard_address=None,
                                       scheduler_kwargs={"dashboard_address": "127.0.0.1:0"},
                                       silence_logs=logging.CRITICAL)
            except BaseException:
                signal.pthread_sigmask(signal.SIG_UNBLOCK, terminal)
                raise
            with cluster:
                signal.signal(signal.SIGTERM, stop)
                if waiting:
                    stop(waiting[0], None)
                signal.pthread_sigmask(signal.SIG_UNBLOCK, terminal)
                with Client(cluster) as client:
                    status = work(client, args, name, f, out, outname, shared)
        if status != 2:
            out.commit()
        return status
    except InputError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, name, e))
        return 2
    except SchedulerLost:
        sys.stderr.write("%s: scheduler %s: lost in the middle of the run\n" % (
            NAME, args.scheduler or "of the local cluster"))
        return 2
    except ClusterError as e:
        sys.stderr.write("%s: the cluster failed: %s\n" % (NAME, e))
        return 2
    except MemoryError:
        sys.stderr.write("%s: out of memory (--blocksize %d)\n" % (
            NAME, args.blocksize or STREAM_BLOCK))
        return 2
    except BrokenPipeError:
        # Quiet, as the command and other filters: the cluster is closed,
        # then the signal a closed pipe sends ends this process too.
        out.discard()
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        die_by(signal.SIGPIPE)
    except OSError as e:
        sys.stderr.write("%s: %s: %s\n" % (NAME, outname, e.strerror))
        return 1
    except Stopped as e:
        out.discard()
        die_by(e.signum)
    finally:
        out.discard()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
