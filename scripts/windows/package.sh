# zorvex.exe and the zip a Windows user unpacks (sourced by
# scripts/build-windows, which sets root, deps, jobs, host and toolchain).

windows_build=$root/build/windows/release
ffmpeg_dlls=(avformat-59.dll avcodec-59.dll avutil-57.dll swscale-6.dll)

build_program() {
  cmake -S "$root" -B "$windows_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZORVEX_WIN_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DZORVEX_WERROR=ON >/dev/null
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

make_zip() {
  local version; version=$(project_version)
  local name=zorvex-$version-win64 stage=$root/build/windows/zip
  local folder=$stage/$name
  rm -rf "$stage"
  mkdir -p "$folder/licenses" "$root/dist"
  "$host-strip" -o "$folder/zorvex.exe" "$windows_build/zorvex.exe"
  local dll
  for dll in "${ffmpeg_dlls[@]}"; do cp "$deps/bin/$dll" "$folder/"; done
  windows_readme | cat -s | crlf >"$folder/README.txt"
  # The manual page as plain text: no overstriking, no escape sequences.
  GROFF_NO_SGR=1 groff -man -Tascii -P-cbou "$root/doc/zorvex.1" | crlf >"$folder/MANUAL.txt"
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
  rm -f "$root/dist/$name.zip"
  (cd "$stage" && zip -qr9 "$root/dist/$name.zip" "$name")
  echo "Made dist/$name.zip: zorvex.exe $(stat -c %s "$folder/zorvex.exe") bytes, the zip $(stat -c %s "$root/dist/$name.zip") bytes"
}

# README.txt: the README's "On Windows" section, with how to start.
windows_readme() {
  echo "ZORVEX $(project_version) for 64-bit Windows"
  echo
  sed -n '/^## On Windows$/,/^##* [A-Z]/p' "$root/README.md" | sed '1d;$d'
  echo
  echo "MANUAL.txt is the whole manual. The licences of the libraries inside"
  echo "zorvex.exe and of FFmpeg's DLLs are in licenses\\."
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
