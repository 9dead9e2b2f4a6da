# The libraries of the Windows build, cross-built from Debian's own source
# packages into $deps (sourced by scripts/build-windows, which sets root,
# deps, jobs, host and toolchain). Static archives, but for FFmpeg: its
# DLLs travel beside zorvex.exe, loaded only when a video is named.
#
# $deps/src      the unpacked source packages
# $deps/build    each library's build tree
# $deps/stamps   one file a library built and installed: rerun, it is skipped
# $deps/licenses what the zip carries of each library's licence
# $deps/timings.txt  how long each one took

# Source package and the directory apt-get source unpacks it into.
source_packages=(zlib libspng libsdl2 googletest benchmark libvpx dav1d ffmpeg mingw-w64)

source_dir() {   # the unpacked tree of source package $1
  local d
  for d in "$deps/src/$1"-[0-9]*/; do
    [ -d "$d" ] && { echo "${d%/}"; return 0; }
  done
  return 1
}

package_version() {   # the Debian version of the unpacked source package $1
  dpkg-parsechangelog -l "$(source_dir "$1")/debian/changelog" -S Version
}

# The release of source package $1 as its authors number it: Debian's epoch
# (7: of ffmpeg) and revision (-1~deb12u1) are Debian's own.
upstream_version() {
  local version; version=$(package_version "$1"); version=${version#*:}
  echo "${version%-*}"
}

# A deb-src entry for each of the machine's Debian entries, for as long as
# apt-get source needs it: the machine's own lists are left as they were.
fetch_sources() {
  local missing=() p
  for p in "${source_packages[@]}"; do source_dir "$p" >/dev/null || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  local entry=/etc/apt/sources.list.d/zorvex-build-windows-src.sources
  # The machine's package lists are root's: sudo for a user who is not, as
  # scripts/install-deps does; the package lock may be another apt-get's.
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  local apt=("${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600)
  local entries; entries=$(deb_src_entries)
  if [ -z "$entries" ]; then
    echo "No Debian entry in /etc/apt/sources.list or /etc/apt/sources.list.d/*.sources to take sources from" >&2
    return 1
  fi
  printf '%s\n' "$entries" | "${sudo[@]}" tee "$entry" >/dev/null
  # shellcheck disable=SC2064
  trap "${sudo[*]} rm -f '$entry'; ${apt[*]} update -qq || true" EXIT
  echo "Fetching the source packages: ${missing[*]}"
  update_lists "${apt[@]}"
  mkdir -p "$deps/src"
  for p in "${missing[@]}"; do fetch_source "$p"; done
  rm -f "$deps/src"/*.dsc "$deps/src"/*.tar.* "$deps/src"/*.asc
  "${sudo[@]}" rm -f "$entry"
  trap - EXIT
  update_lists "${apt[@]}"
}

# update_lists APT-GET...: an update waits for no lock by itself, so it is
# tried again, up to ten minutes, while another holds the lists' lock.
update_lists() {
  local waited=0 said
  until said=$("$@" update -qq 2>&1); do
    if [[ $said != *"Could not get lock"* ]] || [ $waited -ge 600 ]; then
      echo "$said" >&2
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
  [ -z "$said" ] || echo "$said"
}

# The newest version that can be had: a mirror may lack the sources of an
# update (a security one) that its binary entry lists.
fetch_source() {
  local version
  for version in $(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -u | sort -rV); do
    (cd "$deps/src" && apt-get source -qq "$1=$version" </dev/null) && return 0
  done
  echo "No source of $1 could be fetched" >&2
  return 1
}

# The machine's binary entries (deb822 or one-line) as deb-src stanzas.
deb_src_entries() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    grep -qi 'debian' "$f" || continue
    # Stanzas are separated by blank lines; only those of Types: deb.
    awk 'BEGIN { RS=""; ORS="\n\n" }
         /(^|\n)Types:[ \t]*deb([ \t]|\n|$)/ && /debian/ { sub(/Types:[ \t]*deb/, "Types: deb-src"); print }' "$f"
  done
  if [ -e /etc/apt/sources.list ]; then
    grep -E '^deb[[:space:]]' /etc/apt/sources.list | grep -i debian | while read -r _ rest; do
      set -- $rest
      local options=""
      if [[ $1 == \[* ]]; then options=$1; shift; fi
      local uri=$1 suite=$2; shift 2
      printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n' "$uri" "$suite" "$*"
      [[ $options == *signed-by=* ]] && { local key=${options#*signed-by=}; printf 'Signed-By: %s\n' "${key%%[] ]*}"; }
      printf '\n'
    done
  fi
}

# dep NAME: builds NAME with build_NAME unless its stamp is there, timed.
dep() {
  local name=$1 stamp=$deps/stamps/$1
  [ -e "$stamp" ] && { echo "$name: already in $deps"; return 0; }
  echo "== $name"
  local start=$SECONDS
  rm -rf "$deps/build/$name"
  mkdir -p "$deps/build/$name" "$deps/licenses"
  # In a subshell of its own, where set -e holds: a caller's || would lift it.
  local status=0
  set +e
  (set -e; "build_${name//-/_}") >"$deps/build/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    echo "$name FAILED: the last lines of $deps/build/$name.log:" >&2
    tail -30 "$deps/build/$name.log" >&2
    return 1
  fi
  local took=$((SECONDS - start))
  mkdir -p "$deps/stamps"
  echo "$name $took s" | tee -a "$deps/timings.txt"
  echo "$took" >"$stamp"
}

cmake_dep() {   # cmake_dep SOURCE BUILD [options...]: configure, build, install
  local src=$1 bld=$2; shift 2
  cmake -S "$src" -B "$bld" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF "$@"
  cmake --build "$bld" -j"$jobs"
  cmake --install "$bld"
}

licence() {   # licence NAME FILES...: into the zip's licence folder
  local name=$1; shift
  mkdir -p "$deps/licenses/$name"
  cp "$@" "$deps/licenses/$name/"
}

# Debian's zlib has no win32/ build: the static target of its CMake build.
build_zlib() {
  local src; src=$(source_dir zlib)
  cmake -S "$src" -B "$deps/build/zlib" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
  cmake --build "$deps/build/zlib" -j"$jobs" --target zlibstatic
  mkdir -p "$deps/include" "$deps/lib/pkgconfig"
  cp "$src/zlib.h" "$deps/build/zlib/zconf.h" "$deps/include/"
  cp "$deps/build/zlib/libzlibstatic.a" "$deps/lib/libz.a"
  local version; version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
  cat >"$deps/lib/pkgconfig/zlib.pc" <<EOF
prefix=$deps
Name: zlib
Description: zlib compression library
Version: $version
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lz
EOF
  licence zlib "$src/README" "$src/debian/copyright"
}

# libspng is one file; SPNG_STATIC keeps its functions from being dllimport.
build_libspng() {
  local src bld; src=$(source_dir libspng); bld=$deps/build/libspng
  "$host-gcc-posix" -O2 -DSPNG_STATIC -I"$deps/include" -c "$src/spng/spng.c" -o "$bld/spng.o"
  "$host-ar" rcs "$deps/lib/libspng.a" "$bld/spng.o"
  cp "$src/spng/spng.h" "$deps/include/"
  local version; version=$(package_version libspng); version=${version%%-*}
  cat >"$deps/lib/pkgconfig/spng.pc" <<EOF
prefix=$deps
Name: spng
Description: PNG decoding and encoding library
Version: $version
Cflags: -I\${prefix}/include -DSPNG_STATIC
Libs: -L\${prefix}/lib -lspng -lz
EOF
  licence libspng "$src/LICENSE" "$src/debian/copyright"
}

# SDL2's own sdl2.pc makes a GUI program (-mwindows) whose main SDL renames
# and wraps: zorvex is a console program with a main of its own, so the .pc
# is written here, with SDL_MAIN_HANDLED and the libraries SDL2 itself needs.
build_libsdl2() {
  local src; src=$(source_dir libsdl2)
  cmake_dep "$src" "$deps/build/libsdl2" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF
  write_sdl2_pc
  licence SDL2 "$src/LICENSE.txt" "$src/debian/copyright"
}

write_sdl2_pc() {
  local pc=$deps/lib/pkgconfig/sdl2.pc version private="" word
  version=$(sed -n 's/^Version: //p' "$deps/build/libsdl2/sdl2.pc")
  # The system libraries SDL2 needs, once each, without its main and GUI flags.
  for word in $(sed -n 's/^Libs\(\.private\)\?: //p' "$deps/build/libsdl2/sdl2.pc"); do
    case $word in -L*|-lmingw32|-mwindows|-lSDL2main|-lSDL2) continue ;; esac
    [[ " $private " == *" $word "* ]] || private+=" $word"
  done
  cat >"$pc" <<EOF
prefix=$deps
Name: sdl2
Description: Simple DirectMedia Layer (static, console programs)
Version: $version
Cflags: -I\${prefix}/include/SDL2 -DSDL_MAIN_HANDLED
Libs: -L\${prefix}/lib -lSDL2$private
EOF
}

build_googletest() {
  cmake_dep "$(source_dir googletest)" "$deps/build/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=ON
}

# Debian's source has no .git for the version to come from.
build_benchmark() {
  local version; version=$(package_version benchmark); version=${version%%-*}
  cmake_dep "$(source_dir benchmark)" "$deps/build/benchmark" -DGIT_VERSION="$version" \
    -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF -DBENCHMARK_ENABLE_WERROR=OFF \
    -DBENCHMARK_INSTALL_DOCS=OFF
}

# libvpx: the one decoder of VP8 and VP9 that reads their alpha channel.
# Decoders only, with VP9's high bit depths as Debian builds it.
build_libvpx() {
  local src bld; src=$(source_dir libvpx); bld=$deps/build/libvpx
  (cd "$bld" && CROSS=$host- CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar LD=$host-gcc-posix \
     "$src/configure" --target=x86_64-win64-gcc --prefix="$deps" --as=nasm \
     --disable-vp8-encoder --disable-vp9-encoder --disable-examples --disable-tools --disable-docs --disable-unit-tests \
     --enable-vp9-highbitdepth --enable-static --disable-shared &&
   make -j"$jobs" && make install)
  licence libvpx "$src/LICENSE" "$src/PATENTS" "$src/debian/copyright"
}

# dav1d: AV1, which FFmpeg 5.1's own decoder only reads through hardware.
build_dav1d() {
  local src bld; src=$(source_dir dav1d); bld=$deps/build/dav1d
  cat >"$bld/cross.txt" <<EOF
[binaries]
c = '$host-gcc-posix'
cpp = '$host-g++-posix'
ar = '$host-ar'
strip = '$host-strip'
windres = '$host-windres'
nasm = 'nasm'

[host_machine]
system = 'windows'
cpu_family = 'x86_64'
cpu = 'x86_64'
endian = 'little'
EOF
  meson setup "$bld/tree" "$src" --cross-file "$bld/cross.txt" --prefix="$deps" --libdir=lib \
    --buildtype=release --default-library=static -Denable_tools=false -Denable_tests=false
  ninja -C "$bld/tree" -j"$jobs" install
  licence dav1d "$src/COPYING" "$src/debian/copyright"
}

# FFmpeg as the four DLLs zorvex loads, with the native decoders of what
# users bring (and libvpx and dav1d inside), and every demuxer and parser,
# so that a file is known, and refused, as on Linux (an .sdp too, whose
# demuxer needs the network code, though no network protocol is built). -static links libgcc
# and winpthreads into the DLLs: otherwise avutil needs libwinpthread-1.dll.
# Only the file protocol: zorvex opens files, never URLs.
ffmpeg_decoders=h264,hevc,vp8,vp9,libvpx_vp8,libvpx_vp9,libdav1d,mpeg1video,mpeg2video,mpeg4,h263,msmpeg4v3
ffmpeg_decoders+=,mjpeg,prores,ffv1,gif,apng,png,webp,flic,rawvideo,theora,huffyuv,utvideo,qtrle,cinepak,wmv2
ffmpeg_decoders+=,wmv3,vc1,dnxhd,bmp,tiff
build_ffmpeg() {
  local src bld; src=$(source_dir ffmpeg); bld=$deps/build/ffmpeg
  local options=(--prefix="$deps" --target-os=mingw32 --arch=x86_64 --enable-cross-compile
    --cross-prefix=$host- --cc=$host-gcc-posix --cxx=$host-g++-posix
    --pkg-config=pkg-config --pkg-config-flags=--static
    --enable-shared --disable-static --disable-programs --disable-doc --disable-debug
    --disable-autodetect --enable-w32threads --enable-zlib --enable-libvpx --enable-libdav1d
    --disable-everything --disable-avdevice --disable-avfilter
    --disable-swresample --disable-postproc
    --enable-protocol=file --enable-decoder=$ffmpeg_decoders --enable-demuxers --enable-parsers --enable-bsfs
    --extra-cflags=-I$deps/include --extra-ldflags="-L$deps/lib -static")
  (cd "$bld" && PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH= "$src/configure" "${options[@]}" &&
   make -j"$jobs" && make install)
  licence FFmpeg "$src/COPYING.LGPLv2.1" "$src/LICENSE.md" "$src/debian/copyright"
  printf '%s\n' "FFmpeg $(upstream_version ffmpeg) (Debian 12's source package ffmpeg $(package_version ffmpeg)), configured with:" \
    "${options[@]}" >"$deps/licenses/FFmpeg/configuration.txt"
}

# The MinGW-w64 runtime and winpthreads are linked into zorvex.exe, and
# GCC's runtime (libstdc++, libgcc) under its runtime library exception.
build_mingw_w64() {
  local src; src=$(source_dir mingw-w64)
  licence MinGW-w64 "$src/COPYING.MinGW-w64-runtime/COPYING.MinGW-w64-runtime.txt" "$src/debian/copyright"
  cp "$src/mingw-w64-libraries/winpthreads/COPYING" "$deps/licenses/MinGW-w64/winpthreads-COPYING"
  licence GCC-runtime /usr/share/doc/gcc-mingw-w64-base/copyright
}

build_all_deps() {
  local name all_built=yes
  for name in "${source_packages[@]}"; do [ -e "$deps/stamps/$name" ] || all_built=no; done
  [ $all_built = yes ] && { echo "Windows libraries: all in $deps"; return 0; }
  fetch_sources
  for name in "${source_packages[@]}"; do dep "$name"; done
}
