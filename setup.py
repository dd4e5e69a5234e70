"""Builds the module with the project's CMake: the extension _listing2od,
on the converter's library, and the program that convert() runs, both into
the package listing2od."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
VERSION = re.search(r"project\(listing2od VERSION ([0-9.]+)", (ROOT / "CMakeLists.txt").read_text())[1]


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        try:
            import pybind11
        except ImportError:
            sys.exit("the module needs pybind11 (Debian and Ubuntu: apt-get install python3-pybind11 pybind11-dev)")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
                        "-DLISTING2OD_PYTHON=ON", "-DLISTING2OD_TESTS=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
                        f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"], check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "_listing2od", "--parallel", jobs], check=True)
        built = build / "python" / "listing2od"
        target = pathlib.Path(self.get_ext_fullpath(ext.name)).parent
        target.mkdir(parents=True, exist_ok=True)
        for name in (pathlib.Path(self.get_ext_filename(ext.name)).name, "listing2od"):
            shutil.copy2(built / name, target / name)


setup(
    version=VERSION,
    packages=["listing2od"],
    package_dir={"": "python"},
    package_data={"listing2od": ["__init__.pyi", "py.typed"]},
    ext_modules=[Extension("listing2od._listing2od", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Beside the program's own build folder, which the README names build.
    options={"build": {"build_base": "build-python"}},
    zip_safe=False,
)
