# Cross-builds zorvex for 64-bit Windows with Debian's MinGW-w64 compilers,
# against the libraries that scripts/build-windows builds into one prefix:
#   cmake -S . -B build/windows/release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The prefix is ZORVEX_WIN_DEPS (a CMake variable, else the environment
# variable, else build/windows/deps in this checkout). The test programs run
# under wine, through scripts/wine-run.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

# The posix-threads compilers: std::thread and std::mutex need winpthreads,
# which the win32-threads ones lack.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT ZORVEX_WIN_DEPS)
  if(DEFINED ENV{ZORVEX_WIN_DEPS} AND NOT "$ENV{ZORVEX_WIN_DEPS}" STREQUAL "")
    set(ZORVEX_WIN_DEPS "$ENV{ZORVEX_WIN_DEPS}")
  else()
    get_filename_component(ZORVEX_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows/deps" ABSOLUTE)
  endif()
endif()
set(ZORVEX_WIN_DEPS "${ZORVEX_WIN_DEPS}" CACHE PATH "Prefix of the Windows libraries (scripts/build-windows)")
# try_compile runs this file again in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORVEX_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH "${ZORVEX_WIN_DEPS}" /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: a DLL of zlib or SDL2 would have to travel with the exe.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# pkg-config reads the prefix's .pc files alone, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ZORVEX_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

get_filename_component(_zorvex_wine_run "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_zorvex_wine_run}")
