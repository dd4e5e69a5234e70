"""Matrix listings into NumPy arrays and pandas tables, at the converter's speed.

A matrix listing is the fixed-layout text report of a matrix's values,
origin by origin, that listing2od converts. This module reads one straight
into memory, on the converter's own reader, on all processors:

    import listing2od
    values, zones = listing2od.read_matrix("trips.lst")
    print(values[zones == 3].sum())

read_matrix   the square matrix, as the OMX file holds it
read_long     the long table: origin, destination, value
read_wide     the wide table: a row per block, the values in the order read
check         the warnings of listing2od --check
convert       what the program does, with its options as keywords

A listing is a path (str or pathlib.Path), bytes, or a file opened in binary
mode. Files that cannot be opened or read raise OSError (with errno and the
file's name); listings that cannot be converted and wrong arguments raise
ValueError, with the program's one-line message. No partial result is ever
returned. The conversion runs with the GIL released; Ctrl-C stops it.
"""

import errno as _errno
import operator as _operator
import os as _os
import re as _re
import shutil as _shutil
import signal as _signal
import subprocess as _subprocess
from typing import NamedTuple as _NamedTuple

import numpy as _numpy

from . import _listing2od

__all__ = ["read_matrix", "read_long", "read_wide", "check", "convert", "Summary"]


def _fast_paths():
    # The shortcuts the reading takes, as the program chooses them.
    return _os.environ.get("LISTING2OD_FAST_PATHS", "")


def _jobs(jobs):
    if jobs is None:
        try:
            return len(_os.sched_getaffinity(0))
        except AttributeError:
            return _os.cpu_count() or 1
    if isinstance(jobs, bool):
        raise ValueError(f"jobs takes a number of threads from 1 on, not {jobs!r}")
    try:
        count = _operator.index(jobs)
    except TypeError:
        raise ValueError(f"jobs takes a number of threads from 1 on, not {jobs!r}") from None
    if count < 1:
        raise ValueError(f"jobs takes a number of threads from 1 on, not {count}")
    return count


def _listing(listing):
    """Returns what the native reader takes for a listing, and its name in messages."""
    if isinstance(listing, (str, _os.PathLike)):
        path = _os.fsdecode(_os.fspath(listing))
        return path, path
    if isinstance(listing, (bytes, bytearray, memoryview)):
        return listing, "<bytes>"
    if hasattr(listing, "read"):
        data = listing.read()
        if not isinstance(data, (bytes, bytearray)):
            raise ValueError("a listing given as a file must be opened in binary mode ('rb')")
        name = getattr(listing, "name", None)
        return data, name if isinstance(name, str) else "<file>"
    raise ValueError(
        f"a listing is a path, bytes or a file opened in binary mode, not {type(listing).__name__}")


def _zones(zones):
    if zones is None:
        return None
    if isinstance(zones, (str, _os.PathLike)):
        return _os.fsdecode(_os.fspath(zones))
    if isinstance(zones, bool):
        raise ValueError(f"zones takes a number of zones, a sequence of zone numbers or a file, not {zones!r}")
    try:
        count = _operator.index(zones)
    except TypeError:
        pass
    else:
        if not 1 <= count <= _listing2od.max_zones:
            raise ValueError(f"zones needs a number of zones from 1 to {_listing2od.max_zones}, not {count}")
        return _numpy.arange(1, count + 1, dtype=_numpy.int32)
    numbers = _numpy.asarray(zones)
    if numbers.ndim != 1 or not (numbers.size == 0 or _numpy.issubdtype(numbers.dtype, _numpy.integer)):
        raise ValueError("zones takes a number of zones, a sequence of whole zone numbers or a file")
    info = _numpy.iinfo(_numpy.int32)
    if numbers.size and (numbers.min() < info.min or numbers.max() > info.max):
        raise ValueError("zones holds a number beyond 32 bits")
    return numbers.astype(_numpy.int32)


def _single(dtype):
    kind = _numpy.dtype(dtype)
    if kind == _numpy.float64:
        return False
    if kind == _numpy.float32:
        return True
    raise ValueError(f"dtype takes float64 or float32, not {kind}")


def read_matrix(listing, *, zones=None, diagonal=False, dtype="float64", jobs=None, check=False):
    """Reads a listing into a square matrix, as its OMX file holds it.

    Returns (values, zones): values[i, j] is the value of origin zones[i]
    to destination zones[j], as read to full precision; 0 where the listing
    lists nothing and on the diagonal, unless diagonal=True. A later block
    of an origin replaces the earlier row.

    zones: None (the listing's origins and destinations, ascending), a
    number n (the zones 1 to n), a sequence of zone numbers, or the path of
    a file of zone numbers, one a line. A zone of the listing outside the
    zones given raises ValueError.
    dtype: "float64" or "float32" (as --omx-type float32 stores them).
    jobs: the threads that convert; all processors when None.
    check: also return the warnings of listing2od --check, as a third item:
    a list of (line, text).

    The array is written in place as the listing is read; the memory the
    conversion takes beside it stays flat. A listing from a pipe is read
    into memory first.
    """
    source, name = _listing(listing)
    values, numbers, warnings = _listing2od.read_matrix(
        source, name, _zones(zones), bool(diagonal), _single(dtype), _jobs(jobs), bool(check), _fast_paths())
    return (values, numbers, warnings) if check else (values, numbers)


def _table(columns):
    try:
        import pandas
    except ImportError:
        return columns
    return pandas.DataFrame(columns, copy=False)


def read_long(listing, *, diagonal=False, jobs=None, check=False):
    """Reads a listing into its long table: a row per entry.

    Returns a pandas DataFrame with the columns origin, destination (int32)
    and value (float64) where pandas is installed, else a dict of the three
    NumPy arrays: the rows of listing2od --format long, in its order, each
    value the number that the table's text (six significant digits) reads
    as. No row for the diagonal unless diagonal=True.

    jobs: the threads that convert; all processors when None.
    check: return (table, warnings), the warnings of listing2od --check as
    a list of (line, text).
    """
    source, name = _listing(listing)
    origins, destinations, values, warnings = _listing2od.read_long(
        source, name, bool(diagonal), _jobs(jobs), bool(check), _fast_paths())
    table = _table({"origin": origins, "destination": destinations, "value": values})
    return (table, warnings) if check else table


def read_wide(listing, *, diagonal=False, jobs=None, check=False):
    """Reads a listing into its wide table: a row per block.

    Returns (origins, values): origins[k] is the origin of the k-th block
    (int32), values[k] its values in the order read (float64), as the wide
    table's text (six significant digits) reads; NaN where the table leaves
    its cell empty (the value whose position in the block is the origin,
    unless diagonal=True) and past the end of a row shorter than the
    longest.

    jobs: the threads that convert; all processors when None.
    check: return (origins, values, warnings), the warnings of listing2od
    --check as a list of (line, text).
    """
    source, name = _listing(listing)
    origins, values, warnings = _listing2od.read_wide(
        source, name, bool(diagonal), _jobs(jobs), bool(check), _fast_paths())
    return (origins, values, warnings) if check else (origins, values)


def check(listing, *, dtype="float64"):
    """Returns the warnings of listing2od --check: a list of (line, text).

    Every place where the listing does not fit the pattern, in listing
    order, each with its line, counted from 1, and what is wrong
    ("value field without a number, read as 0"). dtype="float32" also warns
    at values beyond the range of single precision. All of them: the
    program shows the first 20 of each kind.
    """
    source, name = _listing(listing)
    return _listing2od.check(source, name, _single(dtype), _fast_paths())


class Summary(_NamedTuple):
    """The figures of listing2od --summary for one listing."""

    listing: str
    blocks: int
    entries: int
    zeros: int
    total: float
    diagonal: float
    in_table: float


_SUMMARY = _re.compile(
    r"^listing2od: (?P<listing>.*): (?P<blocks>\d+) blocks?, (?P<entries>\d+) entr(?:y|ies) "
    r"\((?P<zeros>\d+) of them 0\); total (?P<total>\S+), diagonal (?P<diagonal>\S+), "
    r"in the table (?P<in_table>\S+)$")
_WARNING = _re.compile(r"^(?P<listing>.*):(?P<line>\d+): warning: (?P<text>.*)$")
_WARNINGS_LINE = _re.compile(r"^listing2od: (no warnings|\d+ warnings?) in ")
# The lines that note what a run took its command line for, beside its failure.
_NOTE = _re.compile(r"^(ignored after TABLE|the table is named|table '.*' is written as|waiting for ')")
_FILE_MESSAGE = _re.compile(
    r"^cannot (?:open|read|create|write|add to|lock) (?:listing|table|zones) '(?P<name>.*)': (?P<reason>[^;(]*)")


def _program():
    here = _os.path.join(_os.path.dirname(__file__), "listing2od")
    if _os.path.isfile(here) and _os.access(here, _os.X_OK):
        return here
    found = _shutil.which("listing2od")
    if found is None:
        raise OSError(_errno.ENOENT, "the program listing2od is not installed beside the module nor on the PATH",
                      "listing2od")
    return found


def _errno_of(reason):
    for number in sorted(_errno.errorcode):
        if _os.strerror(number) == reason.strip():
            return number
    return _errno.EIO


def _arguments(options):
    words = []
    for key, value in options.items():
        option = "--" + key.replace("_", "-")
        if value is True:
            words.append(option)
        elif value is False or value is None:
            continue
        elif isinstance(value, (list, tuple)):
            for item in value:
                words += [option, _os.fsdecode(_os.fspath(item)) if isinstance(item, _os.PathLike) else str(item)]
        else:
            words += [option, _os.fsdecode(_os.fspath(value)) if isinstance(value, _os.PathLike) else str(value)]
    return words


def convert(listing, table=None, *, check=False, **options):
    """Runs the program listing2od: converts a listing into a table.

    listing: a path, or a list of paths where the options name one table
    for many. table: the table to write; None leaves it to the options
    (the program's default name, or --output). Every other keyword is an
    option of the program, its name with _ for -: format="omx",
    omx_level=0, zones="zones.txt", append=True, name="toll", jobs=4. True
    gives a bare option, False or None leaves it out, a list repeats it.
    check=True runs --check as well.

    Returns the figures of --summary, a Summary (a list of them for a list
    of listings); with check=True, (summary, warnings), the warnings as
    (listing, line, text), the first 20 of each kind as the program shows
    them. A run that fails raises OSError for a file, ValueError otherwise,
    with the program's one-line message.
    """
    listings = list(listing) if isinstance(listing, (list, tuple)) else [listing]
    words = [_program(), "--summary", "--quiet"] + (["--check"] if check else []) + _arguments(options)
    words += [_os.fsdecode(_os.fspath(each)) for each in listings]
    if table is not None:
        words.append(_os.fsdecode(_os.fspath(table)))
    process = _subprocess.Popen(words, stdin=_subprocess.DEVNULL, stdout=_subprocess.PIPE,
                                stderr=_subprocess.PIPE)
    try:
        _, errors = process.communicate()
    except BaseException:
        # Ctrl-C: the program removes its temporary file and ends.
        process.send_signal(_signal.SIGINT)
        process.wait()
        raise
    summaries, warnings, messages = [], [], []
    for line in errors.decode("utf-8", "replace").splitlines():
        if match := _SUMMARY.match(line):
            summaries.append(Summary(match["listing"], int(match["blocks"]), int(match["entries"]),
                                     int(match["zeros"]), float(match["total"]), float(match["diagonal"]),
                                     float(match["in_table"])))
        elif not line.startswith("listing2od: ") and (match := _WARNING.match(line)):
            warnings.append((match["listing"], int(match["line"]), match["text"]))
        elif line.startswith("listing2od: ") and not _WARNINGS_LINE.match(line):
            messages.append(line[len("listing2od: "):])
    if process.returncode not in (0, 3):
        failure = next((m for m in messages if not _NOTE.match(m)),
                       f"listing2od ended with status {process.returncode}")
        if match := _FILE_MESSAGE.match(failure):
            raise OSError(_errno_of(match["reason"]), failure, match["name"])
        raise ValueError(failure)
    result = summaries if isinstance(listing, (list, tuple)) else (summaries[0] if summaries else None)
    return (result, warnings) if check else result
