# Builds zorvex as WebAssembly with Debian's emscripten, against the
# libraries that scripts/build-web builds into one prefix:
#   cmake -S . -B build/web -DCMAKE_TOOLCHAIN_FILE=cmake/emscripten.cmake
# The prefix is ZORVEX_WEB_DEPS (a CMake variable, else the environment
# variable, else build/web/deps in this checkout).

set(ZORVEX_EMSCRIPTEN_ROOT /usr/share/emscripten)
include(${ZORVEX_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

if(NOT ZORVEX_WEB_DEPS)
  if(DEFINED ENV{ZORVEX_WEB_DEPS} AND NOT "$ENV{ZORVEX_WEB_DEPS}" STREQUAL "")
    set(ZORVEX_WEB_DEPS "$ENV{ZORVEX_WEB_DEPS}")
  else()
    get_filename_component(ZORVEX_WEB_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/web/deps" ABSOLUTE)
  endif()
endif()
set(ZORVEX_WEB_DEPS "${ZORVEX_WEB_DEPS}" CACHE PATH "Prefix of the WebAssembly libraries (scripts/build-web)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZORVEX_WEB_DEPS)
list(APPEND CMAKE_FIND_ROOT_PATH "${ZORVEX_WEB_DEPS}")

# emcc's link step runs node scripts that need Debian's acorn, which node
# does not look for where Debian keeps it: for the try-compiles of this
# configuration (FindThreads) and for every link of the build.
set(ENV{NODE_PATH} /usr/share/nodejs)
set(CMAKE_C_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER env NODE_PATH=/usr/share/nodejs)

# pkg-config reads the prefix's .pc files alone, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${ZORVEX_WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# The command line reports its refusals by exceptions. WebAssembly SIMD
# (every browser since 2023) makes the run some 5 % faster.
set(CMAKE_CXX_FLAGS_INIT "-fexceptions -msimd128")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fexceptions")

# One module the page's worker (and the tests, under node) makes a fresh
# instance of for each run, its files in the instance's own memory: main
# is called by the caller, and the run's exit (its atexit clean-up) ends
# the instance. The arena's region grows the memory as the run needs it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT} -sMODULARIZE=1 -sEXPORT_NAME=createZorvex \
-sINVOKE_RUN=0 -sEXIT_RUNTIME=1 -sFORCE_FILESYSTEM=1 -sEXPORTED_RUNTIME_METHODS=FS,callMain \
-sENVIRONMENT=web,worker,node -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=4GB -sTOTAL_STACK=8MB")
