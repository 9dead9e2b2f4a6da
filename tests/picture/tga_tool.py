"""Independent reference for the Targa reader's tests (Pillow, not our code).

  decode FILE OUT      OUT = "W H\n" then the picture's RGB bytes, top row
                       first, left to right in file order (a right-to-left
                       flag is undone: the reader does not mirror either)
  source OUT.png W H   a deterministic test picture: gradients, noise and
                       flat stretches long enough for run-length packets
  pillow SRC.png DIR   SRC saved by Pillow as raw and run-length, RGB and
                       RGBA, bottom-up and top-down
"""
import random
import sys

from PIL import Image


def decode(path, out):
    im = Image.open(path)
    rgb = im.convert("RGB")
    with open(path, "rb") as f:
        descriptor = f.read(18)[17]
    if im.format == "TGA" and descriptor & 0x10:
        rgb = rgb.transpose(Image.Transpose.FLIP_LEFT_RIGHT)
    with open(out, "wb") as f:
        f.write(b"%d %d\n" % rgb.size)
        f.write(rgb.tobytes())


def source(out, w, h):
    rnd = random.Random(1234)
    im = Image.new("RGBA", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            if (y // 5) % 3 == 0:        # flat bands: long runs across lines
                px[x, y] = (200, 40, 90, 255)
            elif x % 17 < 6:             # short runs inside a line
                px[x, y] = (x * 3 % 256, 120, y * 7 % 256, 128)
            else:                        # noise: raw packets
                px[x, y] = (rnd.randrange(256), rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
    im.save(out)


def pillow(src, outdir):
    im = Image.open(src)
    for mode in ("RGB", "RGBA"):
        for compression in (None, "tga_rle"):
            for orientation, tag in ((-1, "bl"), (1, "tl")):
                name = "%s/pil_%s_%s_%s.tga" % (outdir, mode.lower(), tag, "rle" if compression else "raw")
                kwargs = {"orientation": orientation}
                if compression:
                    kwargs["compression"] = compression
                im.convert(mode).save(name, **kwargs)
                print(name)


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "decode":
        decode(sys.argv[2], sys.argv[3])
    elif command == "source":
        source(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "pillow":
        pillow(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)
