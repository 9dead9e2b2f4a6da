# zorvex.exe and the zip a Windows user unpacks (sourced by
# scripts/build-windows and scripts/release, which set root, deps, jobs, host
# and toolchain). The zip holds the same bytes whenever it is made from the
# same tree: fixed times and modes, entries in one order, no extra fields.

windows_build=${windows_build:-$root/build/windows/release}
# More cmake options, from scripts/release: a build of the program alone.
windows_cmake_options=("${windows_cmake_options[@]}")
ffmpeg_dlls=(avformat-59.dll avcodec-59.dll avutil-57.dll swscale-6.dll)

build_program() {
  # No path of this checkout in the program, wherever it was built.
  cmake -S "$root" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZORVEX_WIN_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DZORVEX_WERROR=ON -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$root/=" \
    "${windows_cmake_options[@]}" >/dev/null
  cmake --build "$windows_build" -j"$jobs"
  check_imports "$windows_build/zorvex.exe"
}

# zorvex.exe must start on a bare Windows: every DLL it imports is one that
# Windows itself has (FFmpeg's it loads by itself, when a video is named).
check_imports() {
  local system_dlls=" advapi32.dll bcrypt.dll gdi32.dll imm32.dll kernel32.dll msvcrt.dll ole32.dll oleaut32.dll"
  system_dlls+=" setupapi.dll shell32.dll user32.dll version.dll winmm.dll "
  local dll foreign=()
  for dll in $("$host-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z'); do
    [[ $system_dlls == *" $dll "* ]] || foreign+=("$dll")
  done
  if [ ${#foreign[@]} -ne 0 ]; then
    echo "$1 imports DLLs that Windows lacks: ${foreign[*]}" >&2
    return 1
  fi
}

# The version as the project gives it, the program's own.
project_version() {
  sed -n 's/^project(zorvex VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"
}

# Text for Notepad: CR LF line ends.
crlf() { sed 's/$/\r/'; }

# The time every file of the zip carries: SOURCE_DATE_EPOCH as scripts/release
# sets it, else the time of the checkout's last commit.
release_epoch() {
  if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
    echo "$SOURCE_DATE_EPOCH"
  else
    git -C "$root" log -1 --format=%ct 2>/dev/null || echo 315532800   # 1980, the zip format's first day
  fi
}

# reproducible_zip STAGE NAME ZIP: the folder STAGE/NAME as ZIP, its entries
# in byte order, every file with the same time and mode (the zip's times are
# local times: written in UTC), without the extra fields of uid, gid and
# times that differ from one machine to the next.
reproducible_zip() {
  local stage=$1 name=$2 out=$3 epoch; epoch=$(release_epoch)
  find "$stage/$name" -type d -exec chmod 755 {} + -o -type f -exec chmod 644 {} +
  find "$stage/$name" -name '*.exe' -exec chmod 755 {} +
  find "$stage/$name" -exec touch -h -d "@$epoch" {} +
  rm -f "$out"
  (cd "$stage" && find "$name" -type f | LC_ALL=C sort | TZ=UTC zip -q -X -D -9 "$out" -@)
}

make_zip() {
  local version; version=$(project_version)
  local name=zorvex-$version-win64 stage=$root/build/windows/zip
  local folder=$stage/$name
  rm -rf "$stage"
  mkdir -p "$folder/licenses" "$root/dist"
  # strip writes a time stamp of its own into the PE header: that of the tree.
  SOURCE_DATE_EPOCH=$(release_epoch) "$host-strip" -o "$folder/zorvex.exe" "$windows_build/zorvex.exe"
  local dll
  for dll in "${ffmpeg_dlls[@]}"; do cp "$deps/bin/$dll" "$folder/"; done
  windows_readme | crlf >"$folder/README.txt"
  # The manual page as plain text (no overstriking, no escape sequences),
  # its examples in their Windows form.
  GROFF_NO_SGR=1 groff -man -Tascii -P-cbou -rzorvex-windows=1 "$root/doc/zorvex.1" | crlf >"$folder/MANUAL.txt"
  crlf <"$root/LICENSE" >"$folder/LICENSE.txt"
  local library file
  for library in "$deps/licenses"/*/; do
    library=$(basename "$library")
    mkdir -p "$folder/licenses/$library"
    for file in "$deps/licenses/$library"/*; do
      local text; text=$(basename "$file")
      [[ $text == *.txt ]] || text+=.txt
      crlf <"$file" >"$folder/licenses/$library/$text"
    done
  done
  ffmpeg_source_note | crlf >"$folder/licenses/FFmpeg/SOURCE.txt"
  ffmpeg_configuration | crlf >"$folder/licenses/FFmpeg/configuration.txt"
  reproducible_zip "$stage" "$name" "$root/dist/$name.zip"
  echo "Made dist/$name.zip: zorvex.exe $(stat -c %s "$folder/zorvex.exe") bytes, the zip $(stat -c %s "$root/dist/$name.zip") bytes"
}

# README.txt: first steps as a Windows user takes them, in plain text.
windows_readme() {
  sed "s/@VERSION@/$(project_version)/g" "$root/scripts/windows/README.txt"
}

# FFmpeg's configure options as the libraries' build recorded them, with the
# folder they were built in (this machine's) as PREFIX.
ffmpeg_configuration() {
  local recorded=$deps/licenses/FFmpeg/configuration.txt
  sed -n 1p "$recorded"
  echo "(PREFIX: the folder the libraries were built and installed in)"
  sed 1d "$recorded" | sed "s|$deps|PREFIX|g"
}

ffmpeg_source_note() {
  local version release; version=$(package_version ffmpeg); release=$(upstream_version ffmpeg)
  cat <<EOF
The four FFmpeg DLLs beside zorvex.exe (avformat-59.dll, avcodec-59.dll,
avutil-57.dll, swscale-6.dll) are FFmpeg $release, free software under the
GNU Lesser General Public License 2.1 or later (COPYING.LGPLv2.1.txt here,
and LICENSE.md.txt for the parts under other terms). zorvex.exe loads them
when a video is named; you may replace them with DLLs of your own build.

Their source is Debian 12's source package ffmpeg, version $version
(on Debian: apt-get source ffmpeg=$version), which is FFmpeg's release
$release (ffmpeg-$release.tar.xz from ffmpeg.org) with Debian's
patches. configuration.txt gives the options it was configured with; the DLLs also
carry libvpx $(package_version libvpx) and dav1d $(package_version dav1d)
(Debian's source packages of those names, licences beside this folder) and
zlib.
EOF
}
