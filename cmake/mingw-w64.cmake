# Cross compiles listing2od.exe for 64-bit Windows with Debian's mingw-w64
# (package g++-mingw-w64-x86-64-posix). The runtime is linked statically, so
# the executable needs no DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# HDF5 for mingw-w64, which Debian does not package: packaging/build_hdf5_mingw.sh
# builds it into this folder of the machine's cache, where the build finds it.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(listing2od_cache "$ENV{XDG_CACHE_HOME}/listing2od")
else()
  set(listing2od_cache "$ENV{HOME}/.cache/listing2od")
endif()
set(LISTING2OD_HDF5_MINGW "${listing2od_cache}/hdf5-1.10.8-x86_64-w64-mingw32" CACHE PATH
  "HDF5 built for mingw-w64 by packaging/build_hdf5_mingw.sh")
list(APPEND CMAKE_FIND_ROOT_PATH "${LISTING2OD_HDF5_MINGW}")
# libdeflate for mingw-w64, which the same script builds beside it.
set(LISTING2OD_LIBDEFLATE_MINGW "${listing2od_cache}/libdeflate-1.14-x86_64-w64-mingw32" CACHE PATH
  "libdeflate built for mingw-w64 by packaging/build_hdf5_mingw.sh")
list(APPEND CMAKE_FIND_ROOT_PATH "${LISTING2OD_LIBDEFLATE_MINGW}")
# zlib's static library, not its DLL's import library: the program stays one file.
set(ZLIB_USE_STATIC_LIBS ON)
# HDF5's CMake package there, and its static library, the only one built:
# without them, CMake would take the build machine's HDF5 headers.
set(HDF5_DIR "${LISTING2OD_HDF5_MINGW}/share/cmake" CACHE PATH "HDF5's CMake package")
set(HDF5_USE_STATIC_LIBRARIES ON)
