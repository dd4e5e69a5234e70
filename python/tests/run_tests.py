"""Runs the module's tests with pytest; exits 77, which ctest counts as a
skip, with the reason, where pytest, NumPy or the module cannot be imported."""

import sys

SKIPPED = 77

try:
    import numpy  # noqa: F401
    import pytest
except ImportError as missing:
    print(f"skipped: {missing.name} is not installed (Debian and Ubuntu: apt-get install python3-pytest python3-numpy)")
    sys.exit(SKIPPED)

sys.exit(pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]]))
