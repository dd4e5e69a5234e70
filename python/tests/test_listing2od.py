"""The module against the program: the same listings give the program's
tables and OMX files, its messages and its figures."""

import csv
import faulthandler
import io
import math
import os
import pathlib
import signal
import subprocess
import threading
import time

import numpy
import pytest

import listing2od

PROGRAM = os.environ.get("LISTING2OD_TEST_PROGRAM") or listing2od._program()
SOURCE = pathlib.Path(__file__).resolve().parents[2]
SAMPLE = SOURCE / "examples" / "sample_listing.txt"
CORPUS = SOURCE / "fuzz" / "corpus"


def reader(name):
    """Imports a reader of the program's files: where CI installed them, a
    missing one fails the test rather than skipping it."""
    if os.environ.get("LISTING2OD_TEST_NEEDS_READERS") == "1":
        return __import__(name)
    return pytest.importorskip(name)


def listing_text(blocks, header=("MATRIX LISTING", "h2", "h3", "h4", "h5")):
    """A listing of blocks, each (origin, [(destination, value text), ...]),
    five "%6d: %10s" entries to a line."""
    lines = list(header)
    for origin, entries in blocks:
        lines.append(f"Origin {origin:6d}")
        for at in range(0, len(entries), 5):
            lines.append(" ".join(f"{d:6d}: {v:>10}" for d, v in entries[at:at + 5]))
        lines.append("")
    return ("\n".join(lines) + "\n").encode()


def gaps_listing():
    """Zones 101 on with gaps, blocks that leave destinations out, an origin
    listed twice, values of every form, the diagonal listed."""
    zones = [101 + i + i // 4 for i in range(23)]
    blocks = []
    for o, origin in enumerate(zones):
        entries = [(d, f"{(o * 31 + k * 17) % 1000 / 8:.3f}") for k, d in enumerate(zones) if (o * 7 + k * 13) % 10 >= 3]
        blocks.append((origin, entries))
    blocks[3][1].append((zones[3], "1.5D+02"))
    blocks.append((zones[5], [(zones[0], "-2.25E-03"), (zones[9], "123456789"), (zones[5], "7")]))
    return listing_text(blocks)


def generated_listing(folder, zones):
    """A dense listing of the project's generator's layout, made here."""
    lines = ["MATRIX LISTING", "h2", "h3", "h4", "h5"]
    entries = "\n".join(" ".join(f"{d:6d}: {d * 0.25:10.2f}" for d in range(s, min(s + 5, zones + 1)))
                        for s in range(1, zones + 1, 5))
    path = folder / "big.lst"
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
        for origin in range(1, zones + 1):
            f.write(f"Origin {origin:6d}\n{entries}\n\n")
    return path


@pytest.fixture
def folder(tmp_path):
    return tmp_path


def write(folder, name, data):
    path = folder / name
    path.write_bytes(data)
    return path


def program(*words, check=True):
    run = subprocess.run([PROGRAM, "--quiet", *map(str, words)], capture_output=True)
    if check and run.returncode not in (0, 3):
        raise AssertionError(run.stderr.decode())
    return run


def program_message(*words):
    """The program's one-line message of a failed run, without its name."""
    run = program(*words, check=False)
    assert run.returncode == 2
    lines = [line for line in run.stderr.decode().splitlines() if line.startswith("listing2od: ")]
    return lines[0][len("listing2od: "):]


def omx_cells(folder, listing, *options):
    h5py = reader("h5py")
    table = folder / "matrix.omx"
    program("--format", "omx", *options, listing, table)
    with h5py.File(table, "r") as f:
        (name,) = f["data"].keys()
        return f["data"][name][...], f["lookup"]["zone_number"][...]


def long_rows(folder, listing, *options):
    table = folder / "long.csv"
    program("--format", "long", *options, listing, table)
    with open(table, newline="") as f:
        rows = list(csv.reader(f))[1:]
    return ([int(r[0]) for r in rows], [int(r[1]) for r in rows], [float(r[2]) for r in rows])


def wide_rows(folder, listing, *options):
    table = folder / "wide.csv"
    program(*options, listing, table)
    with open(table, newline="") as f:
        return [(int(r[0]), [float(c) if c else math.nan for c in r[1:]]) for r in csv.reader(f)]


MATRIX_CASES = [
    ("sample", lambda f: SAMPLE, {}, []),
    ("gaps", lambda f: write(f, "gaps.lst", gaps_listing()), {}, []),
    ("gaps, diagonal", lambda f: write(f, "gaps.lst", gaps_listing()), {"diagonal": True}, ["--diagonal"]),
    ("gaps, float32", lambda f: write(f, "gaps.lst", gaps_listing()), {"dtype": "float32"},
     ["--omx-type", "float32"]),
    ("sample, zones as a count", lambda f: SAMPLE, {"zones": 8}, ["--zones", "8"]),
    ("gaps, one thread", lambda f: write(f, "gaps.lst", gaps_listing()), {"jobs": 1}, ["--jobs", "1"]),
]


@pytest.mark.parametrize("name, make, keywords, options", MATRIX_CASES, ids=[c[0] for c in MATRIX_CASES])
def test_matrix_holds_the_omx_files_cells(folder, name, make, keywords, options):
    listing = make(folder)
    expected, zones = omx_cells(folder, listing, *options)
    values, numbers = listing2od.read_matrix(listing, **keywords)
    assert values.dtype == expected.dtype
    assert numbers.dtype == numpy.int32
    numpy.testing.assert_array_equal(numbers, zones)
    numpy.testing.assert_array_equal(values, expected)


def test_a_zone_past_the_first_bytes_is_learnt_from_the_whole_listing(folder):
    # The first 4 MiB, whose zones are taken for the listing's, lack the
    # last block's origin and destination.
    listing = generated_listing(folder, 520)
    with open(listing, "ab") as f:
        f.write(listing_text([(9999, [(1, "1.5"), (8888, "2.5")])], header=()))
    assert listing.stat().st_size > 4 * 1024 * 1024
    expected, zones = omx_cells(folder, listing)
    assert zones[-2:].tolist() == [8888, 9999]
    for jobs in (1, None):
        values, numbers = listing2od.read_matrix(listing, jobs=jobs)
        numpy.testing.assert_array_equal(numbers, zones)
        numpy.testing.assert_array_equal(values, expected)


def test_zones_given_three_ways_give_the_same_matrix(folder):
    listing = write(folder, "gaps.lst", gaps_listing())
    zones = list(listing2od.read_matrix(listing)[1]) + [999, 1000]
    zone_file = write(folder, "zones.txt", "".join(f"{z}\r\n" for z in reversed(zones)).encode())
    expected, lookup = omx_cells(folder, listing, "--zones", zone_file)
    for given in (zones, numpy.array(zones[::-1], dtype=numpy.int64), zone_file, str(zone_file)):
        values, numbers = listing2od.read_matrix(listing, zones=given)
        numpy.testing.assert_array_equal(numbers, lookup)
        numpy.testing.assert_array_equal(values, expected)


def test_a_zone_outside_those_given_is_a_value_error(folder):
    listing = write(folder, "gaps.lst", gaps_listing())
    zones = list(listing2od.read_matrix(listing)[1])
    del zones[7]
    message = program_message("--format", "omx", "--zones", write(folder, "z.txt", "\n".join(map(str, zones)).encode()),
                              listing, folder / "m.omx")
    with pytest.raises(ValueError) as raised:
        listing2od.read_matrix(listing, zones=zones)
    assert str(raised.value) == message.replace("of --zones; no matrix written", "given; no matrix made")


def test_every_way_of_reading_gives_the_same_arrays(folder, monkeypatch):
    listing = write(folder, "gaps.lst", gaps_listing())
    values, zones = listing2od.read_matrix(listing)
    origins, rows = listing2od.read_wide(listing)
    for setting in ("off", "portable", "sse2", "on"):
        monkeypatch.setenv("LISTING2OD_FAST_PATHS", setting)
        for jobs in (1, 3, None):
            again, same_zones = listing2od.read_matrix(listing, jobs=jobs)
            numpy.testing.assert_array_equal(again, values)
            numpy.testing.assert_array_equal(same_zones, zones)
            numpy.testing.assert_array_equal(listing2od.read_wide(listing, jobs=jobs)[1], rows)
    monkeypatch.setenv("LISTING2OD_FAST_PATHS", "fastest")
    with pytest.raises(ValueError, match="LISTING2OD_FAST_PATHS is 'fastest'"):
        listing2od.read_matrix(listing)


@pytest.mark.parametrize("diagonal", [False, True])
def test_long_table_holds_the_programs_rows(folder, diagonal):
    pandas = reader("pandas")
    listing = write(folder, "gaps.lst", gaps_listing())
    origins, destinations, values = long_rows(folder, listing, *(["--diagonal"] if diagonal else []))
    table = listing2od.read_long(listing, diagonal=diagonal)
    assert isinstance(table, pandas.DataFrame)
    assert list(table.columns) == ["origin", "destination", "value"]
    assert [str(t) for t in table.dtypes] == ["int32", "int32", "float64"]
    assert table["origin"].tolist() == origins
    assert table["destination"].tolist() == destinations
    assert table["value"].tolist() == values


def test_long_table_without_pandas_is_a_dict_of_arrays(folder, monkeypatch):
    import builtins

    real_import = builtins.__import__

    def no_pandas(name, *args, **kwargs):
        if name == "pandas":
            raise ImportError(name)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", no_pandas)
    table = listing2od.read_long(SAMPLE)
    assert sorted(table) == ["destination", "origin", "value"]
    assert table["origin"].dtype == numpy.int32 and table["value"].dtype == numpy.float64


@pytest.mark.parametrize("diagonal", [False, True])
def test_wide_table_holds_the_programs_rows(folder, diagonal):
    listing = write(folder, "gaps.lst", gaps_listing())
    expected = wide_rows(folder, listing, *(["--diagonal"] if diagonal else []))
    origins, values = listing2od.read_wide(listing, diagonal=diagonal)
    assert origins.tolist() == [origin for origin, _ in expected]
    width = max(len(row) for _, row in expected)
    assert values.shape == (len(expected), width)
    for (_, row), got in zip(expected, values):
        numpy.testing.assert_array_equal(got, row + [math.nan] * (width - len(row)))


def test_bytes_and_open_files_read_as_the_path(folder):
    listing = write(folder, "gaps.lst", gaps_listing())
    values, zones = listing2od.read_matrix(listing)
    data = listing.read_bytes()
    with open(listing, "rb") as opened:
        inputs = [data, bytearray(data), memoryview(data), opened, io.BytesIO(data), str(listing)]
        for given in inputs:
            again, same = listing2od.read_matrix(given)
            numpy.testing.assert_array_equal(again, values)
            numpy.testing.assert_array_equal(same, zones)
    assert listing2od.read_long(data).equals(listing2od.read_long(listing))
    with pytest.raises(ValueError, match="binary mode"):
        with open(listing) as text:
            listing2od.read_matrix(text)


def test_files_that_cannot_be_read_are_os_errors_with_the_programs_message(folder):
    for path, number in ((folder / "missing.lst", 2), (folder, 21)):
        message = program_message(path, folder / "out.csv")
        for function in (listing2od.read_matrix, listing2od.read_long, listing2od.read_wide, listing2od.check):
            with pytest.raises(OSError) as raised:
                function(path)
            assert raised.value.errno == number
            assert raised.value.filename == str(path)
            assert raised.value.strerror == message
        with pytest.raises(OSError) as raised:
            listing2od.convert(path, folder / "out.csv")
        assert (raised.value.errno, raised.value.strerror) == (number, message)


def test_a_listing_that_cannot_be_converted_is_a_value_error_and_no_result(folder):
    listing = write(folder, "long.lst", listing_text([(1, [(1, "1"), (2, "2")])]) + b"Origin 2\n" + b"9" * 300 + b"\n")
    message = program_message(listing, folder / "out.csv")
    assert "line longer than" in message
    for function in (listing2od.read_matrix, listing2od.read_long, listing2od.read_wide):
        with pytest.raises(ValueError) as raised:
            function(listing)
        assert str(raised.value) == message
    with pytest.raises(ValueError) as raised:
        listing2od.convert(listing, folder / "out.csv")
    assert str(raised.value) == message
    with pytest.raises(ValueError, match="UTF-16"):
        listing2od.read_long("MATRIX\n".encode("utf-16"))


@pytest.mark.parametrize("keywords, message", [
    ({"jobs": 0}, "jobs takes a number of threads from 1 on, not 0"),
    ({"dtype": "int32"}, "dtype takes float64 or float32, not int32"),
    ({"zones": 0}, "zones needs a number of zones from 1 to"),
    ({"zones": [3, 1, 3]}, "zones holds zone 3 twice"),
    ({"zones": [1.5]}, "zones takes a number of zones, a sequence of whole zone numbers or a file"),
])
def test_wrong_arguments_are_value_errors(keywords, message):
    with pytest.raises(ValueError) as raised:
        listing2od.read_matrix(SAMPLE, **keywords)
    assert str(raised.value).startswith(message)


def test_a_matrix_beyond_memory_is_a_memory_error():
    setting = pathlib.Path("/proc/sys/vm/overcommit_memory")
    if setting.exists() and setting.read_text().strip() == "1":
        pytest.skip("the system hands out any memory asked for, and a matrix of 8 TB with it")
    with pytest.raises(MemoryError, match="not enough memory for a matrix of 1000000 zones"):
        listing2od.read_matrix(SAMPLE, zones=10**6)


def test_a_wrong_option_of_convert_is_the_programs_message(folder):
    message = program_message("--format", "sideways", SAMPLE, folder / "out.csv")
    with pytest.raises(ValueError) as raised:
        listing2od.convert(SAMPLE, folder / "out.csv", format="sideways")
    assert str(raised.value) == message


def test_convert_writes_the_programs_table_and_returns_its_figures(folder):
    listing = write(folder, "gaps.lst", gaps_listing())
    run = program("--summary", "--format", "omx", "--omx-level", "0", listing, folder / "program.omx")
    summary = listing2od.convert(listing, folder / "module.omx", format="omx", omx_level=0)
    assert (folder / "module.omx").read_bytes() == (folder / "program.omx").read_bytes()
    line = run.stderr.decode().strip().splitlines()[-1]
    assert line.startswith(f"listing2od: {listing}: {summary.blocks} blocks, {summary.entries} entries "
                           f"({summary.zeros} of them 0); total ")
    figures = [float(word.rstrip(",")) for word in line.split("total ")[1].replace("diagonal", "").replace(
        "in the table", "").split()]
    assert figures == [summary.total, summary.diagonal, summary.in_table]
    assert summary.blocks > 0
    assert listing2od.convert([listing], folder / "list.csv", format="long") == [
        listing2od.convert(listing, folder / "one.csv", format="long")]


def test_convert_passes_options_it_does_not_know_on(folder):
    # --output names one table for many listings: the words after the
    # options are then listings, each with its figures.
    first = write(folder, "first.lst", gaps_listing())
    second = write(folder, "second.lst", SAMPLE.read_bytes())
    program("--format", "omx", "--output", folder / "program.omx", first, f"trips={second}")
    summaries = listing2od.convert([first, f"trips={second}"], format="omx", output=folder / "module.omx")
    assert (folder / "module.omx").read_bytes() == (folder / "program.omx").read_bytes()
    assert [s.blocks for s in summaries] == [24, 4]


CHECKED = listing_text([(1, [(1, "1"), (2, "x2"), (3, "")]), (1, [(1, "4")])]) + b"Origin 3\n 1:   1.0e+40\n"


def test_check_gives_the_programs_warnings(folder):
    listing = write(folder, "damaged.lst", CHECKED)
    run = program("--check", listing, folder / "out.csv", check=False)
    assert run.returncode == 3
    shown = [line.split(": warning: ") for line in run.stderr.decode().splitlines() if ": warning: " in line]
    expected = [(int(where.rsplit(":", 1)[1]), text) for where, text in shown]
    assert expected
    assert listing2od.check(listing) == expected
    assert len(listing2od.check(listing, dtype="float32")) == len(expected) + 1
    values, zones, warnings = listing2od.read_matrix(listing, check=True)
    assert warnings == expected
    numpy.testing.assert_array_equal(values, listing2od.read_matrix(listing)[0])
    assert listing2od.read_long(listing, check=True)[1] == expected
    assert listing2od.read_wide(listing, check=True)[2] == expected
    summary, told = listing2od.convert(listing, folder / "again.csv", check=True)
    assert told == [(str(listing), line, text) for line, text in expected]


def test_the_conversion_lets_other_python_threads_run(folder):
    # The listing comes through a pipe from a Python thread, which can
    # write more than the pipe holds only while the conversion runs: were
    # the GIL held, it would wait forever, and the guard end the tests.
    data = generated_listing(folder, 300).read_bytes()
    assert len(data) > 16 * 65536
    pipe = folder / "listing.pipe"
    os.mkfifo(pipe)

    def write():
        with open(pipe, "wb") as f:
            for at in range(0, len(data), 4096):
                f.write(data[at:at + 4096])

    writer = threading.Thread(target=write)
    writer.start()
    faulthandler.dump_traceback_later(120, exit=True)
    try:
        table = listing2od.read_long(pipe, jobs=1)
    finally:
        faulthandler.cancel_dump_traceback_later()
        writer.join()
    assert table.equals(listing2od.read_long(data))


def test_ctrl_c_stops_the_reading_of_a_slow_pipe(folder):
    # The writer goes on until the reading has stopped: a reading that Ctrl-C
    # did not stop would wait forever, and the guard end the tests.
    pipe = folder / "slow.lst"
    os.mkfifo(pipe)
    stop_writing = threading.Event()

    def write_slowly():
        with open(pipe, "wb") as f:
            f.write(b"MATRIX\nh2\nh3\nh4\nh5\nOrigin 1\n")
            f.flush()
            while not stop_writing.is_set():
                try:
                    f.write(b"   1:    2.5   2:    3.5\n")
                    f.flush()
                except BrokenPipeError:
                    break
                time.sleep(0.02)

    writer = threading.Thread(target=write_slowly)
    writer.start()
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    faulthandler.dump_traceback_later(60, exit=True)
    try:
        with pytest.raises(KeyboardInterrupt):
            listing2od.read_long(pipe)
    finally:
        faulthandler.cancel_dump_traceback_later()
        stop_writing.set()
        timer.cancel()
        writer.join()


def corpus():
    return sorted(p for p in CORPUS.iterdir() if p.is_file()) if CORPUS.is_dir() else []


def test_the_fuzzers_listings_give_the_programs_tables(folder):
    files = corpus()
    assert files
    for path in files:
        run = program("--format", "long", path, folder / "long.csv", check=False)
        if run.returncode == 2:
            message = run.stderr.decode().splitlines()[-1][len("listing2od: "):]
            with pytest.raises(ValueError) as raised:
                listing2od.read_long(path)
            assert str(raised.value) == message, path
            continue
        origins, destinations, values = long_rows(folder, path)
        table = listing2od.read_long(path)
        assert table["origin"].tolist() == origins, path
        assert table["destination"].tolist() == destinations, path
        assert [repr(v) for v in table["value"]] == [repr(v) for v in values], path
        expected = wide_rows(folder, path)
        got_origins, got_values = listing2od.read_wide(path)
        assert got_origins.tolist() == [o for o, _ in expected], path
        for (_, row), got in zip(expected, got_values):
            assert [repr(v) for v in got[:len(row)]] == [repr(v) for v in row], path
            assert numpy.isnan(got[len(row):]).all(), path


def test_the_stub_names_every_function():
    stub = (pathlib.Path(listing2od.__file__).parent / "__init__.pyi").read_text()
    for name in listing2od.__all__:
        assert f"def {name}(" in stub or f"class {name}(" in stub, name
        assert getattr(listing2od, name).__doc__, name
