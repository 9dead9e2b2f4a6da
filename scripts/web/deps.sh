# The libraries of the WebAssembly build, cross-built with emcc from
# Debian's own source packages into $deps (sourced by scripts/build-web,
# which sets root, deps and jobs). The fetching of the sources is the
# Windows build's (scripts/windows/deps.sh): only the list of packages and
# the way each is built differ.
#
# SDL2 and FFmpeg are not built: the page has no window and loads no
# library. Their headers are all the program's display and video code
# compile against (emscripten's own SDL headers, Debian's FFmpeg ones),
# named by .pc files without libraries.

# shellcheck source=../windows/deps.sh
source "$root/scripts/windows/deps.sh"
source_packages=(zlib libspng)

build_zlib() {
  local src bld; src=$(source_dir zlib); bld=$deps/build/zlib
  (cd "$bld" && CC=emcc AR=emar CFLAGS=-O2 "$src/configure" --static --prefix="$deps" && make -j"$jobs" libz.a)
  mkdir -p "$deps/include" "$deps/lib/pkgconfig"
  cp "$src/zlib.h" "$src/zconf.h" "$deps/include/"
  cp "$bld/libz.a" "$deps/lib/libz.a"
  emranlib "$deps/lib/libz.a"
  local version; version=$(sed -n 's/^#define ZLIB_VERSION "\(.*\)"/\1/p' "$src/zlib.h")
  cat >"$deps/lib/pkgconfig/zlib.pc" <<PC
prefix=$deps
Name: zlib
Description: zlib compression library
Version: $version
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lz
PC
  licence zlib "$src/README" "$src/debian/copyright"
}

build_libspng() {
  local src bld; src=$(source_dir libspng); bld=$deps/build/libspng
  emcc -O2 -I"$deps/include" -c "$src/spng/spng.c" -o "$bld/spng.o"
  emar rcs "$deps/lib/libspng.a" "$bld/spng.o"
  cp "$src/spng/spng.h" "$deps/include/"
  local version; version=$(package_version libspng); version=${version%%-*}
  cat >"$deps/lib/pkgconfig/spng.pc" <<PC
prefix=$deps
Name: spng
Description: PNG decoding and encoding library
Version: $version
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lspng -lz
PC
  licence libspng "$src/LICENSE" "$src/debian/copyright"
}

# Headers only, for the code that is compiled but never reaches them here.
write_header_only_pcs() {
  local pc=$deps/lib/pkgconfig
  mkdir -p "$pc" "$deps/include/ffmpeg"
  cat >"$pc/sdl2.pc" <<PC
Name: sdl2
Description: emscripten's SDL headers (no library: the page has no window)
Version: 2.0.0
Cflags: -I/usr/share/emscripten/system/include/SDL
Libs:
PC
  local library multiarch; multiarch=$(gcc -print-multiarch 2>/dev/null || echo x86_64-linux-gnu)
  for library in libavformat libavcodec libavutil libswscale; do
    rm -rf "$deps/include/ffmpeg/$library"
    cp -r "/usr/include/$multiarch/$library" "$deps/include/ffmpeg/"
    cat >"$pc/$library.pc" <<PC
Name: $library
Description: FFmpeg's headers (no library: the page decodes no clip itself)
Version: $(pkg-config --modversion "$library")
Cflags: -I$deps/include/ffmpeg
Libs:
PC
  done
}

build_all_web_deps() {
  local name all_built=yes
  for name in "${source_packages[@]}"; do [ -e "$deps/stamps/$name" ] || all_built=no; done
  if [ $all_built = yes ]; then
    echo "WebAssembly libraries: all in $deps"
  else
    fetch_sources
    for name in "${source_packages[@]}"; do dep "$name"; done
  fi
  write_header_only_pcs
}
