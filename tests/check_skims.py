"""Makes and checks OMX files of many matrices, as the common readers see them.

    check_skims.py foreign OMX
        Writes OMX as the openmatrix package writes a file with PyTables: two
        compressed matrices of its own chunking (one of 32-bit floats, with an
        attribute), a uint32 zone lookup of zones 30, 10, 20, 40 (not
        ascending), a second lookup, a group of another tool, variable-length
        string attributes on it, on the root and on /data, and a soft link.
    check_skims.py odd KIND OMX
        Writes an HDF5 file that a matrix cannot be added to, of KIND: plain
        (no OMX attributes), oblong (SHAPE 3 x 4), short-lookup (SHAPE 4 x 4,
        a lookup of 3 zones), long-lookup (of 5 zones), repeated-lookup
        (zones 1, 2, 2, 3), float-lookup, wide-lookup (a zone beyond 32 bits).
    check_skims.py cells OMX NAME CELLS [float32]
        Each cell of /data/NAME, found by the file's zone lookup (zones 1 to
        SHAPE without one), must hold its value in CELLS, a file of lines
        origin,destination,value that the test wrote from its own listing,
        and 0 where it has none; with float32, the matrix is of 32-bit floats
        and holds those values rounded to them. h5py and PyTables must read
        the same.
    check_skims.py same BEFORE AFTER NAME
        Every object of BEFORE but /data/NAME must be in AFTER as it was: the
        same kind, attributes, type, shape, chunks, filters, fill value and
        values, and links the same links; AFTER holds nothing else but
        /data/NAME.
    check_skims.py tools-append OMX
        Adds a matrix to OMX as openmatrix does (PyTables in mode 'a', the
        group's default filters); it must be compressed, with zlib at level 1
        or more and the shuffle filter.
    check_skims.py ordered OMX
        Writes an OMX file whose /data keeps the order in which its matrices
        were made (h5py's track_order): zeta, alpha, car, of zones 10 to 40.
    check_skims.py order OMX NAME...
        /data of OMX must list NAME... in that order, and keep the order.
    check_skims.py in-place BEFORE AFTER NAME
        The first chunk of /data/NAME must stand at the same place in both:
        AFTER holds BEFORE's bytes, not a copy of its objects.
    check_skims.py names OMX NAME...
        /data of OMX must hold the matrices NAME... and nothing else.
    check_skims.py describe OMX NAME OTHER
        Gives /data/NAME the attributes units ("minutes") and mode (3), as
        openmatrix users describe a matrix, puts a group /data/sub beside
        it, and gives /data/OTHER a second name, /data/OTHER_alias (a hard
        link).
    check_skims.py attribute OMX NAME KEY VALUE
        /data/NAME must have the string attribute KEY, of VALUE (\\n in it
        a line end), as h5py and PyTables read it.
    check_skims.py cell OMX NAME ORIGIN DESTINATION VALUE
        The cell of /data/NAME at those zones must hold VALUE.
    check_skims.py described OMX NAME OTHER
        /data/NAME must have those attributes and its listing_header, and no others, and
        /data/OTHER_alias must be /data/OTHER.

Exits 0 when all holds, 1 with the first difference otherwise, 77 when h5py,
PyTables or pandas is missing.
"""

import shutil
import subprocess
import sys

try:
    import h5py
    import numpy
    import pandas
    import tables
except ImportError:
    sys.exit(77)


def foreign(path):
    filters = tables.Filters(complevel=1, complib="zlib", shuffle=True)
    with tables.open_file(path, "w", filters=filters) as f:
        f.root._v_attrs["OMX_VERSION"] = numpy.bytes_("0.2")
        f.root._v_attrs["SHAPE"] = numpy.array([4, 4], dtype=numpy.int32)
        data = f.create_group("/", "data")
        lookup = f.create_group("/", "lookup")
        time = f.create_carray(data, "time", obj=numpy.arange(16, dtype=numpy.float64).reshape(4, 4) / 8)
        time.attrs["units"] = "minutes"
        f.create_carray(data, "toll", obj=numpy.full((4, 4), 2.5, dtype=numpy.float32))
        f.create_array(lookup, "zone_number", obj=numpy.array([30, 10, 20, 40], dtype=numpy.uint32))
        f.create_array(lookup, "district", obj=numpy.array([1, 1, 2, 2], dtype=numpy.int32))
        other = f.create_group("/", "other")
        f.create_soft_link("/", "latest", "/data/time")
    with h5py.File(path, "a") as h:
        for group in (h, h["data"], h["other"]):
            group.attrs.create("note", "written by another tool", dtype=h5py.string_dtype())
        h["data"].attrs.create("periods", numpy.array([b"am", b"pm"], dtype=h5py.string_dtype(length=None)))


def odd(kind, path):
    with h5py.File(path, "w") as h:
        h.create_group("data")
        if kind == "plain":
            return
        h.attrs["OMX_VERSION"] = numpy.bytes_("0.2")
        n = 3 if kind == "oblong" else 4
        h.attrs["SHAPE"] = numpy.array([n, 4], dtype=numpy.int32)
        h["data"].create_dataset("m", data=numpy.zeros((n, 4)))
        lookups = {
            "oblong": numpy.arange(1, 4, dtype=numpy.int32),
            "short-lookup": numpy.arange(1, 4, dtype=numpy.int32),
            "repeated-lookup": numpy.array([1, 2, 2, 3], dtype=numpy.int32),
            "float-lookup": numpy.arange(1, 5, dtype=numpy.float64),
            "long-lookup": numpy.arange(1, 6, dtype=numpy.int32),
            "wide-lookup": numpy.array([1, 2, 3, 2**32 + 4], dtype=numpy.int64),
        }
        h.create_group("lookup").create_dataset("zone_number", data=lookups[kind])


def zone_numbers(h):
    n = int(h.attrs["SHAPE"][0])
    if "lookup" in h and "zone_number" in h["lookup"]:
        return [int(z) for z in h["lookup"]["zone_number"][:]]
    return list(range(1, n + 1))


def cells(path, name, cells_path, single):
    rows = pandas.read_csv(cells_path, header=None, names=["o", "d", "v"], dtype={"o": int, "d": int, "v": float},
                           float_precision="round_trip")
    with h5py.File(path, "r") as h:
        zones = zone_numbers(h)
        matrix = h["data"][name]
        want_type = numpy.float32 if single else numpy.float64
        if matrix.dtype != want_type or matrix.shape != (len(zones), len(zones)):
            sys.exit(f"{name}: {matrix.dtype} {matrix.shape}")
        values = matrix[:]
    expected = numpy.zeros((len(zones), len(zones)), dtype=want_type)
    at = {zone: i for i, zone in enumerate(zones)}
    with numpy.errstate(over="ignore"):  # values beyond a float's range are stored as inf
        for o, d, v in rows.itertuples(index=False):
            expected[at[o], at[d]] = want_type(v)
    if not numpy.array_equal(values, expected):
        where = numpy.argwhere(values != expected)[0]
        sys.exit(f"{name}: cell {list(where)} holds {values[tuple(where)]!r}, not {expected[tuple(where)]!r}")
    with tables.open_file(path) as t:
        if not numpy.array_equal(t.get_node("/data", name)[:], values):
            sys.exit(f"{name}: PyTables reads other values")


def same_attributes(a, b, where):
    if sorted(a.attrs.keys()) != sorted(b.attrs.keys()):
        sys.exit(f"{where}: attributes {sorted(a.attrs.keys())} became {sorted(b.attrs.keys())}")
    for key in a.attrs:
        x, y = a.attrs.get_id(key), b.attrs.get_id(key)
        if x.dtype != y.dtype or x.shape != y.shape or x.get_type().get_class() != y.get_type().get_class():
            sys.exit(f"{where}: attribute {key} is of another type")
        u, v = a.attrs[key], b.attrs[key]
        empty = isinstance(u, h5py.Empty), isinstance(v, h5py.Empty)
        if empty[0] != empty[1] or (not empty[0] and not numpy.array_equal(numpy.asarray(u), numpy.asarray(v))):
            sys.exit(f"{where}: attribute {key} changed")


def links(h):
    found = {}

    def visit(group, prefix):
        for key in group.keys():
            path = prefix + key
            link = group.get(key, getlink=True)
            if isinstance(link, h5py.SoftLink):
                found[path] = ("soft", link.path)
            elif isinstance(link, h5py.ExternalLink):
                found[path] = ("external", link.filename, link.path)
            else:
                found[path] = ("hard",)
                if isinstance(group[key], h5py.Group):
                    visit(group[key], path + "/")

    visit(h, "/")
    return found


def h5diff(before, after, path):
    """Compares one object of two files with HDF5's own tool, where it is installed."""
    if shutil.which("h5diff") is None:
        return
    if subprocess.run(["h5diff", before, after, path, path], stdout=subprocess.DEVNULL).returncode != 0:
        sys.exit(f"h5diff finds {path} changed")


def same(before, after, name):
    skipped = "/data/" + name
    with h5py.File(before, "r") as a, h5py.File(after, "r") as b:
        old, new = links(a), links(b)
        old.pop(skipped, None)
        new.pop(skipped, None)
        if old != new:
            sys.exit(f"objects {sorted(old.items())} became {sorted(new.items())}")
        same_attributes(a, b, "/")
        for path, link in old.items():
            if link[0] != "hard":
                continue
            x, y = a[path], b[path]
            if type(x) is not type(y):
                sys.exit(f"{path}: {type(x).__name__} became {type(y).__name__}")
            same_attributes(x, y, path)
            if isinstance(x, h5py.Dataset):
                kept = lambda d: (d.dtype, d.shape, d.chunks, d.compression, d.compression_opts, d.shuffle,
                                  d.fletcher32, d.fillvalue.tobytes() if hasattr(d.fillvalue, "tobytes") else d.fillvalue)
                if kept(x) != kept(y):
                    sys.exit(f"{path}: {kept(x)} became {kept(y)}")
                if not numpy.array_equal(x[()], y[()]):
                    sys.exit(f"{path}: values changed")
                h5diff(before, after, path)


def tools_append(path):
    filters = tables.Filters(complevel=1, shuffle=True, fletcher32=False, complib="zlib")
    with tables.open_file(path, "a", filters=filters) as f:
        n = int(f.root._v_attrs["SHAPE"][0])
        added = f.create_carray(f.root.data, "added_by_tools", obj=numpy.ones((n, n)))
        if added.filters.complevel < 1 or added.filters.complib != "zlib" or not added.filters.shuffle:
            sys.exit(f"PyTables adds a matrix with {added.filters}")
    with h5py.File(path, "r") as h:
        d = h["data"]["added_by_tools"]
        if d.compression != "gzip" or not d.shuffle:
            sys.exit(f"h5py reads the matrix added as {d.compression} shuffle={d.shuffle}")


def ordered(path):
    """Writes an OMX file whose /data keeps the order in which its matrices
    were made (h5py's track_order), zeta, alpha, car, over zones 10 to 40."""
    with h5py.File(path, "w") as h:
        h.attrs["OMX_VERSION"] = numpy.bytes_("0.2")
        h.attrs["SHAPE"] = numpy.array([4, 4], dtype=numpy.int32)
        data = h.create_group("data", track_order=True)
        for name in ("zeta", "alpha", "car"):
            data[name] = numpy.zeros((4, 4))
        h.create_group("lookup")["zone_number"] = numpy.array([10, 20, 30, 40], dtype=numpy.int32)


def order(path, expected):
    with h5py.File(path, "r") as h:
        listed = list(h["data"])
        tracked = h["data"].id.get_create_plist().get_link_creation_order()
    if listed != expected or tracked != h5py.h5p.CRT_ORDER_TRACKED | h5py.h5p.CRT_ORDER_INDEXED:
        sys.exit(f"/data lists {listed}, not {expected}, and keeps its order by {tracked}")


def in_place(before, after, name):
    """/data/NAME's first chunk must stand where it stood: the file's bytes
    were copied, not its objects."""
    with h5py.File(before, "r") as a, h5py.File(after, "r") as b:
        old, new = a["data"][name].id.get_chunk_info(0).byte_offset, b["data"][name].id.get_chunk_info(0).byte_offset
    if old != new:
        sys.exit(f"{name}'s first chunk moved from {old} to {new}")


def names(path, expected):
    with h5py.File(path, "r") as h:
        held = sorted(h["data"])
    if held != sorted(expected):
        sys.exit(f"{path} holds {held}, not {sorted(expected)}")


def describe(path, name, other):
    """Describes a matrix as openmatrix users do, puts a group beside it, and
    gives another matrix a second name."""
    with h5py.File(path, "a") as h:
        h["data"][name].attrs["units"] = "minutes"
        h["data"][name].attrs["mode"] = numpy.int64(3)
        h["data"].create_group("sub")
        h["data"][other + "_alias"] = h["data"][other]


def described(path, name, other):
    with h5py.File(path, "r") as h:
        attributes = dict(h["data"][name].attrs)
        if "listing_header" not in attributes:
            sys.exit(f"{name} has no listing_header")
        del attributes["listing_header"]
        if attributes != {"units": "minutes", "mode": 3}:
            sys.exit(f"{name} has the attributes {attributes}")
        if h["data"][other] != h["data"][other + "_alias"]:
            sys.exit(f"{other} and {other}_alias became two matrices")


def attribute(path, name, key, value):
    value = value.replace("\\n", "\n")
    text = lambda held: held.decode() if isinstance(held, bytes) else held
    with h5py.File(path, "r") as h:
        held = h["data"][name].attrs.get(key)
    if text(held) != value:
        sys.exit(f"{name}'s {key} is {held!r}, not {value!r}")
    with tables.open_file(path) as t:
        held = getattr(t.get_node("/data", name).attrs, key)
    if text(held) != value:
        sys.exit(f"PyTables reads {name}'s {key} as {held!r}")


def cell(path, name, origin, destination, value):
    with h5py.File(path, "r") as h:
        at = {zone: i for i, zone in enumerate(zone_numbers(h))}
        held = h["data"][name][at[int(origin)], at[int(destination)]]
    if held != float(value):
        sys.exit(f"{name}[{origin}, {destination}] holds {held!r}, not {value}")


command = sys.argv[1]
if command == "foreign":
    foreign(sys.argv[2])
elif command == "odd":
    odd(sys.argv[2], sys.argv[3])
elif command == "cells":
    cells(sys.argv[2], sys.argv[3], sys.argv[4], len(sys.argv) > 5 and sys.argv[5] == "float32")
elif command == "same":
    same(sys.argv[2], sys.argv[3], sys.argv[4])
elif command == "ordered":
    ordered(sys.argv[2])
elif command == "cell":
    cell(*sys.argv[2:7])
elif command == "attribute":
    attribute(sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5])
elif command == "order":
    order(sys.argv[2], sys.argv[3:])
elif command == "in-place":
    in_place(sys.argv[2], sys.argv[3], sys.argv[4])
elif command == "names":
    names(sys.argv[2], sys.argv[3:])
elif command == "describe":
    describe(sys.argv[2], sys.argv[3], sys.argv[4])
elif command == "described":
    described(sys.argv[2], sys.argv[3], sys.argv[4])
elif command == "tools-append":
    tools_append(sys.argv[2])
else:
    sys.exit(f"unknown command {command}")
