#!/usr/bin/env bash
# Builds the libraries of the OMX writer for 64-bit Windows
# (x86_64-w64-mingw32), each as a static library from Debian's own source
# package of the version that the Linux build links, and installs them into
# prefixes that cmake/mingw-w64.cmake finds: HDF5's C library, with zlib,
# and libdeflate, which compresses the chunks.
#
#   packaging/build_hdf5_mingw.sh [HDF5_PREFIX [LIBDEFLATE_PREFIX]]
#
# The prefixes default to ${XDG_CACHE_HOME:-~/.cache}/listing2od/NAME-VERSION-x86_64-w64-mingw32,
# outside the clone, so that a machine builds each once. Where a prefix is
# complete, its library is not built again.
#
# Needs: a deb-src entry for the Debian archive (apt-get source checks the
# signature of what it fetches), g++-mingw-w64-x86-64-posix,
# libz-mingw-w64-dev, cmake, make and wine64.
set -euo pipefail

version=1.10.8
libdeflate_version=1.14
cache=${XDG_CACHE_HOME:-$HOME/.cache}/listing2od
prefix=${1:-$cache/hdf5-$version-x86_64-w64-mingw32}
libdeflate_prefix=${2:-$cache/libdeflate-$libdeflate_version-x86_64-w64-mingw32}
here=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

work=$(mktemp -d)
cleanup() {
  WINEPREFIX="$work/wine" /usr/lib/wine/wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"  # apt-get fetches as its own user, into this folder

# libdeflate, with its own Makefile, which names a static library for
# Windows libdeflatestatic.lib; the archiver is given, as the Makefile's
# default is the build machine's. Its terms go into the zip beside the program's.
if [ -f "$libdeflate_prefix/lib/libdeflatestatic.lib" ] && [ -f "$libdeflate_prefix/share/doc/libdeflate/COPYING" ]; then
  echo "libdeflate $libdeflate_version for mingw-w64 is in $libdeflate_prefix"
else
  debian=$(dpkg-query -W -f '${Version}' libdeflate-dev 2>/dev/null || true)
  mkdir "$work/libdeflate"
  (cd "$work/libdeflate" && apt-get source --only-source "libdeflate${debian:+=$debian}" >/dev/null)
  libdeflate_source=$(find "$work/libdeflate" -mindepth 1 -maxdepth 1 -type d -name "libdeflate-$libdeflate_version*" | head -n 1)
  if [ -z "$libdeflate_source" ]; then
    echo "build_hdf5_mingw.sh: apt-get source gave no libdeflate $libdeflate_version" >&2
    exit 1
  fi
  make -C "$libdeflate_source" -j "$jobs" CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar \
    libdeflatestatic.lib >"$work/libdeflate.log" 2>&1 || { tail -n 40 "$work/libdeflate.log" >&2; exit 1; }
  staging="$libdeflate_prefix.partial"
  rm -rf "$staging"
  install -D -m 644 "$libdeflate_source/libdeflatestatic.lib" "$staging/lib/libdeflatestatic.lib"
  install -D -m 644 "$libdeflate_source/libdeflate.h" "$staging/include/libdeflate.h"
  install -D -m 644 "$libdeflate_source/COPYING" "$staging/share/doc/libdeflate/COPYING"
  mkdir -p "$(dirname "$libdeflate_prefix")"
  rm -rf "$libdeflate_prefix"
  mv "$staging" "$libdeflate_prefix"
  echo "libdeflate $libdeflate_version for mingw-w64 built, in $libdeflate_prefix"
fi

if [ -f "$prefix/lib/libhdf5.a" ] && [ -f "$prefix/share/doc/hdf5/COPYING" ]; then
  echo "HDF5 $version for mingw-w64 is in $prefix"
  exit 0
fi

# The source package of the very version the Linux build links, where that
# is installed; Debian's patches are applied as for its own build.
debian=$(dpkg-query -W -f '${Version}' libhdf5-dev 2>/dev/null || true)
(cd "$work" && apt-get source --only-source "hdf5${debian:+=$debian}" >/dev/null)
source=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name "hdf5-$version*" | head -n 1)
if [ -z "$source" ]; then
  echo "build_hdf5_mingw.sh: apt-get source gave no HDF5 $version" >&2
  exit 1
fi

# HDF5 compiles and runs two programs of its own while it builds: H5detect,
# which describes the native types (sizes, alignment, byte order, how the
# compiler converts between them) in H5Tinit.c, and H5make_libsettings. Their
# results must be those of Windows, so they run under wine, as CMake's
# emulator: results written by hand for a cross build could differ from what
# the Windows C runtime does, and wine is there already for the tests. Its
# folder lives in the build's own, set up once before the build. Then one
# server serves every run, with wine's own services started once, by a run
# whose output goes nowhere: services started by a check's run would hold
# the pipe that CMake reads its output from, and CMake would wait for them.
export WINEPREFIX="$work/wine" WINEDEBUG=-all
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null || true
/usr/lib/wine/wineserver -w
/usr/lib/wine/wineserver -p
/usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 </dev/null

# The C library alone: no tools, tests, examples, Fortran, C++, high-level or
# thread-safe parts; zlib's static library for the deflate filter, no szip.
# No library information is embedded (it names the build machine and time),
# so that a build gives the same bytes. mingw-w64 has unistd.h, but where
# HDF5 1.10.8 finds it, it also includes sys/wait.h, which Windows lacks;
# its Windows code needs neither, so CMake is told there is none.
# HDF5's checks write what they find into the current folder, which must
# be the build folder.
staging="$prefix.partial"
rm -rf "$staging"
start=$(date +%s)
mkdir "$work/build"
cd "$work/build"
cmake -S "$source" -B . \
  -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" \
  -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64 \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$staging" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_TESTING=OFF \
  -DHDF5_BUILD_TOOLS=OFF -DHDF5_BUILD_UTILS=OFF -DHDF5_BUILD_EXAMPLES=OFF \
  -DHDF5_BUILD_FORTRAN=OFF -DHDF5_BUILD_CPP_LIB=OFF -DHDF5_BUILD_HL_LIB=OFF -DHDF5_BUILD_JAVA=OFF \
  -DHDF5_ENABLE_THREADSAFE=OFF -DHDF5_ENABLE_PARALLEL=OFF \
  -DHDF5_ENABLE_Z_LIB_SUPPORT=ON -DZLIB_USE_STATIC_LIBS=ON -DHDF5_ENABLE_SZIP_SUPPORT=OFF \
  -DH5_HAVE_UNISTD_H:INTERNAL=0 \
  -DHDF5_ENABLE_EMBEDDED_LIBINFO=OFF -DHDF5_NO_PACKAGES=ON \
  >"$work/configure.log" 2>&1 || { tail -n 40 "$work/configure.log" >&2; exit 1; }
cmake --build . --parallel "$jobs" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log" >&2; exit 1; }
cmake --install . >/dev/null
# HDF5's terms, which go into the zip beside the program's.
install -D -m 644 "$source/COPYING" "$staging/share/doc/hdf5/COPYING"
mkdir -p "$(dirname "$prefix")"
rm -rf "$prefix"
mv "$staging" "$prefix"
echo "HDF5 $version for mingw-w64 built in $(($(date +%s) - start)) s, in $prefix"
