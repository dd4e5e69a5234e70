"""Checks an OMX file as the common OMX readers see it.

    check_omx.py OMX NAME LEVEL ZONES [--cells CELLS]

h5py must find the root attributes OMX_VERSION (the fixed-length string
0.2) and SHAPE (two 32-bit integers), the one matrix NAME in /data, of 64-bit
floats, chunked, with the shuffle and deflate filters at LEVEL (none for 0),
and /lookup/zone_number, the 32-bit zone numbers of the file ZONES, one a
line. PyTables must list the matrix. With --cells, a file of the cells the matrix must hold, each a line
origin,destination,value (the origin and destination zone numbers, and the
value as Python reads it), each cell must hold its value there, and 0 where it
has none: values known without reading any file the program wrote. Exits 0 when all holds, 1 with the first difference otherwise, 77
when h5py, PyTables or pandas is missing.
"""

import sys

try:
    import h5py
    import numpy
    import pandas
    import tables
except ImportError:
    sys.exit(77)

path, name, level, zones_path = sys.argv[1:5]
level = int(level)
with open(zones_path) as f:
    zones = [int(line) for line in f if line.strip()]
n = len(zones)

f = h5py.File(path, "r")
version = f.attrs["OMX_VERSION"]
version_type = f.attrs.get_id("OMX_VERSION").get_type()
if version != b"0.2" or version_type.is_variable_str() or version_type.get_size() != 3:
    sys.exit(f"OMX_VERSION {version!r}")
shape = f.attrs["SHAPE"]
if shape.dtype != numpy.int32 or list(shape) != [n, n]:
    sys.exit(f"SHAPE {shape!r} {shape.dtype}")
if list(f["data"].keys()) != [name]:
    sys.exit(f"/data holds {list(f['data'].keys())}")
matrix = f["data"][name]
if matrix.dtype != numpy.float64 or matrix.shape != (n, n) or matrix.chunks is None:
    sys.exit(f"matrix {matrix.dtype} {matrix.shape} chunks {matrix.chunks}")
filters = (matrix.shuffle, matrix.compression, matrix.compression_opts)
if filters != ((True, "gzip", level) if level else (False, None, None)):
    sys.exit(f"filters {filters}")
lookup = f["lookup"]["zone_number"]
if lookup.dtype != numpy.int32 or list(lookup[:]) != zones:
    sys.exit(f"zone_number {lookup.dtype} {list(lookup[:])[:10]} ...")
values = matrix[:]
f.close()

with tables.open_file(path) as t:
    if [node._v_name for node in t.list_nodes("/data")] != [name]:
        sys.exit("PyTables does not list the matrix")
    if not numpy.array_equal(t.get_node("/data", name)[:], values):
        sys.exit("PyTables reads other values")

def first_difference(expected):
    different = numpy.argwhere(values != expected)
    if len(different):
        r, c = different[0]
        return zones[r], zones[c], values[r, c], expected[r, c]
    return None


index = {zone: i for i, zone in enumerate(zones)}
if len(sys.argv) > 6 and sys.argv[5] == "--cells":
    expected = numpy.zeros((n, n))
    with open(sys.argv[6]) as cells:
        for line in cells:
            if line.strip():
                origin, destination, value = line.split(",")
                expected[index[int(origin)], index[int(destination)]] = float(value)
    difference = first_difference(expected)
    if difference:
        sys.exit("cell %d,%d: %r, the cells given %r" % difference)
