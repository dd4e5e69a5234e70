"""Checks a long table against the listing it was converted from.

    check_long_table.py LISTING TABLE

pandas reads the table with its defaults; its pivot, with 0 where the listing
lists nothing, must hold every value of the listing, rounded to six digits, at
its origin and destination, and 0 in the cells of the diagonal and of the
destinations the listing leaves out. Exits 0 when it does, 1 with the first
difference otherwise, 77 when pandas is missing.
"""

import re
import sys

try:
    import numpy
    import pandas
except ImportError:
    sys.exit(77)

listing_path, table_path = sys.argv[1:3]
table = pandas.read_csv(table_path)
if list(table.columns) != ["origin", "destination", "value"]:
    sys.exit(f"columns {list(table.columns)}")
matrix = table.pivot(index="origin", columns="destination", values="value").fillna(0)

origins, destinations, values = [], [], []
origin = None
entry = re.compile(r"\s*(\d+):\s*(\S+)")
with open(listing_path) as listing:
    for number, line in enumerate(listing):
        if number < 5:
            continue
        if line.startswith("Origin"):
            origin = int(line[8:])
        elif line.strip():
            for destination, value in entry.findall(line):
                origins.append(origin)
                destinations.append(int(destination))
                values.append(float("%.6g" % float(value)))

origins = numpy.array(origins)
destinations = numpy.array(destinations)
expected = numpy.where(origins == destinations, 0.0, numpy.array(values))
rows = matrix.index.get_indexer(origins)
columns = matrix.columns.get_indexer(destinations)
present = (rows >= 0) & (columns >= 0)
got = numpy.zeros(len(expected))
got[present] = matrix.to_numpy()[rows[present], columns[present]]
wrong = numpy.flatnonzero(got != expected)
if len(wrong) != 0:
    i = wrong[0]
    sys.exit(f"origin {origins[i]}, destination {destinations[i]}: {got[i]} in the pivot, {expected[i]} in the listing")
listed = int((expected != 0).sum())
if int((matrix.to_numpy() != 0).sum()) != listed:
    sys.exit("the pivot holds values the listing does not")
print(f"{len(table)} rows, {listed} values at their destinations")
