# The quality bench's sequences: four of 640 x 480 made from Debian's own
# pictures (a camera pan over a photograph, a zoom into another, ffmpeg's
# mandelbrot fractal zooming in, a zoom over a flat-colour drawing) and a
# text editor scrolling and pixel art walking (640 x 400), drawn by
# bench/quality_sequences.py, with a still photograph under a small moving
# ball, a still gradient sky under a small plane (quality_sequences.py too)
# and ffmpeg's hue-cycling gradients. Sourced by bench/quality-bench and
# bench/size-bench, which set $root, $work (where the sequences go) and
# $frames; make_sequence KIND leaves $work/KIND/KIND0001.PNG ... and
# reference.rgb, the frames scaled to 320 x 200 by ffmpeg's area filter.
photo_pan=/usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg
photo_zoom=/usr/share/backgrounds/Dragonfly_by_Bolly.jpg
drawing=/usr/share/plymouth/themes/spacefun/background.png
font=/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf
for f in "$photo_pan" "$photo_zoom" "$drawing" "$font"; do
  [ -f "$f" ] || { echo "missing $f: run scripts/install-deps" >&2; exit 1; }
done

# Each kind as numbered PNG pictures KIND0001.PNG ...
make_sequence() {
  local kind=$1 dir="$work/$1"
  [ -f "$dir/done-$frames" ] && return
  rm -rf "$dir" && mkdir -p "$dir"
  local q=(-loglevel error -y)
  case $kind in
    # Zooms work on the picture at four times the frame's width, so that
    # zoompan's whole-pixel steps do not shake the frames.
    pan) ffmpeg "${q[@]}" -loop 1 -i "$photo_pan" -vf "scale=-2:600,crop=640:480:x='n*(iw-640)/$frames':y='(ih-480)/2'" \
           -frames:v "$frames" -start_number 1 "$dir/PAN%04d.PNG" ;;
    zoom) ffmpeg "${q[@]}" -i "$photo_zoom" -vf "scale=2560:-2,zoompan=z='1+on*0.02':d=$frames:s=640x480:x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2'" \
           -frames:v "$frames" -start_number 1 "$dir/ZOOM%04d.PNG" ;;
    fractal) ffmpeg "${q[@]}" -f lavfi -i "mandelbrot=size=640x480:rate=25" -frames:v "$frames" -start_number 1 \
           "$dir/FRACTAL%04d.PNG" ;;
    drawing) ffmpeg "${q[@]}" -i "$drawing" -vf "scale=2560:-2,zoompan=z='1+on*0.015':d=$frames:s=640x480:x='iw/3-iw/zoom/3':y='ih/2-ih/zoom/2'" \
           -frames:v "$frames" -start_number 1 "$dir/DRAWING%04d.PNG" ;;
    editor|pixelart|stillphoto|sky) /usr/bin/python3 "$root/bench/quality_sequences.py" "$kind" "$frames" "$dir" ;;
    # ffmpeg's hue-cycling gradients: smooth colours moving everywhere.
    gradients) ffmpeg "${q[@]}" -f lavfi -i "gradients=size=640x480:rate=25:seed=1" -pix_fmt rgb24 -frames:v "$frames" -start_number 1 \
           "$dir/GRADIENTS%04d.PNG" ;;
  esac
  ffmpeg -loglevel error -y -i "$dir/${kind^^}%04d.PNG" -vf scale=320:200:flags=area -f rawvideo -pix_fmt rgb24 \
    "$dir/reference.rgb"
  touch "$dir/done-$frames"
}
