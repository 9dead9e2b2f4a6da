"""Palette files of every format /P reads: each gives byte for byte the
animation of a hand-written 6-bit .COL file of the same colours; a raw file
with values above 63 is scaled, and says so once; files of no known format
are refused as before."""
import io
import os
import random
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import CONVERT, E2ECase, earlier_animation, require_tool, run, scenes, write_numbered
from png_support import chunk_offsets

from PIL import Image

EARLIER = earlier_animation(b"an earlier animation of the user's, kept byte for byte\n" * 40)
SCALED = "has values above 63: read as an 8-bit palette, each value divided by 4."


def colours(count, seed):
    """Distinct 8-bit colours, the first with a value above 63."""
    rng = random.Random(seed)
    chosen = [(200, 30, 90)]
    while len(chosen) < count:
        c = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
        if c not in chosen:
            chosen.append(c)
    return chosen


def six_bit_col(listed):
    """What the program must make of them: >> 2, and 256 entries, the
    missing ones copies of the first."""
    entries = [tuple(v >> 2 for v in c) for c in listed[:256]]
    entries += [entries[0]] * (256 - len(entries))
    return bytes(v for e in entries for v in e)


def raw(listed):
    return bytes(v for c in listed for v in c)


def act(listed, count, transparent=0xFFFF):
    padded = listed + [(0, 0, 0)] * (256 - len(listed))
    return raw(padded) + struct.pack(">HH", count, transparent)


def jasc(listed, line_end="\r\n"):
    lines = ["JASC-PAL", "0100", str(len(listed))] + ["%d %d %d" % c for c in listed]
    return (line_end.join(lines) + line_end).encode()


def gimp(listed):
    lines = ["GIMP Palette", "Name: Test colours", "Columns: 16", "#", "# made by hand"]
    lines += ["%3d %3d %3d\tColour %d" % (c + (i,)) for i, c in enumerate(listed)]
    return ("\n".join(lines) + "\n").encode()


def riff(listed, extra_chunk=False):
    data = struct.pack("<HH", 0x0300, len(listed)) + b"".join(bytes(c) + b"\0" for c in listed)
    body = b"PAL "
    if extra_chunk:
        body += b"offl" + struct.pack("<I", 3) + b"abc\0"   # odd size, padded
    body += b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def pillow_png(listed, bits=8):
    picture = Image.new("P", (16, 16))
    picture.putpalette(raw(listed))
    picture.putdata([i % len(listed) for i in range(256)])
    data = io.BytesIO()
    picture.save(data, format="PNG", bits=bits)
    return data.getvalue()


def plte_of(data):
    """The colours of a PNG's PLTE chunk."""
    at = chunk_offsets(data, b"PLTE")[0]
    length = struct.unpack(">I", data[at:at + 4])[0]
    body = data[at + 8:at + 8 + length]
    return [tuple(body[i:i + 3]) for i in range(0, length, 3)]


FULL = colours(256, 1)
SIXTEEN = colours(16, 2)
LONG = colours(300, 3)

# (case, file name, contents, the colours it lists, scaled-line expected)
FORMATS = [
    ("8-bit raw", "GAME.PAL", raw(FULL), FULL, True),
    ("8-bit raw with bytes after the 768th", "LONG.PAL", raw(FULL) + b"\xff" * 40, FULL, True),
    ("Photoshop ACT of 256 colours", "FULL.ACT", act(FULL, 256), FULL, True),
    ("Photoshop ACT of 16 colours", "SMALL.ACT", act(SIXTEEN, 16, 0), SIXTEEN, True),
    ("JASC-PAL, CR LF", "JASC.PAL", jasc(FULL), FULL, False),
    ("JASC-PAL of 16 colours, LF", "JASC16.PAL", jasc(SIXTEEN, "\n"), SIXTEEN, False),
    ("GIMP palette", "GAME.GPL", gimp(FULL), FULL, False),
    ("GIMP palette of 16 colours", "SMALL.GPL", gimp(SIXTEEN), SIXTEEN, False),
    ("GIMP palette of 300 colours: the first 256", "LONG.GPL", gimp(LONG), LONG[:256], False),
    ("RIFF palette", "MS.PAL", riff(FULL), FULL, False),
    ("RIFF palette with another chunk first", "MS2.PAL", riff(SIXTEEN, extra_chunk=True), SIXTEEN, False),
]


def png_formats():
    """Indexed PNG files of Pillow and ImageMagick, with the colours their
    PLTE chunks hold."""
    cases = []
    for bits, listed in ((8, FULL), (4, SIXTEEN)):
        data = pillow_png(listed, bits)
        cases.append(("Pillow indexed PNG, %d bits" % bits, "PAL%d.PNG" % bits, data, plte_of(data), False))
    return cases


def imagemagick_png(work):
    require_tool(CONVERT)
    source = os.path.join(work, "source.png")
    scenes(64, 40, 1)[0].save(source)
    target = os.path.join(work, "IM.PNG")
    subprocess.run([CONVERT, source, "-colors", "200", "PNG8:" + target], check=True)
    os.remove(source)
    with open(target, "rb") as f:
        data = f.read()
    return ("ImageMagick indexed PNG", "IM.PNG", data, plte_of(data), False)


# (case, contents): none of the formats
INVALID = [
    ("empty", b""),
    ("767 bytes", raw(FULL)[:767]),
    ("plain text", b"red green blue\n"),
    ("JASC-PAL listing more colours than it has", jasc(SIXTEEN).replace(b"\r\n16\r\n", b"\r\n17\r\n")),
    ("JASC-PAL with a value above 255", b"JASC-PAL\r\n0100\r\n2\r\n1 2 3\r\n256 0 0\r\n"),
    ("GIMP palette with a value above 255", gimp(SIXTEEN) + b"256 1 2 too bright\n"),
    ("GIMP palette without colours", b"GIMP Palette\nName: nothing\n"),
    ("RIFF palette without its data chunk", b"RIFF\x04\x00\x00\x00PAL "),
    ("RIFF palette whose count runs past its data", riff(SIXTEEN)[:-8]),
    ("PNG without a palette", None),
]


class PaletteFormats(E2ECase):
    @classmethod
    def setUpClass(cls):
        cls.pictures = scenes(320, 200, 3)

    def prepare(self):
        work = self.scratch()
        write_numbered(work, "BLY", self.pictures)
        return work

    def test_each_format_gives_the_animation_of_its_6_bit_palette(self):
        work = self.prepare()
        cases = FORMATS + png_formats() + [imagemagick_png(work)]
        for case, name, contents, listed, scaled in cases:
            with self.subTest(case):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(contents)
                with open(os.path.join(work, "HAND.COL"), "wb") as f:
                    f.write(six_bit_col(listed))
                result = run(["3", "bly", "fmt", "/P" + name.lower()], work)
                self.assertSucceeded(result, "FMT.FLI")
                self.assertEqual(result.out.count(SCALED), 1 if scaled else 0, repr(result))
                if scaled:
                    self.assertIn("**Processing frame 1 of 3...%s %s\n" % (name, SCALED), result.out)
                hand = run(["3", "bly", "hand", "/Phand"], work)
                self.assertSucceeded(hand, "HAND.FLI")
                self.assertNotIn(SCALED, hand.out)
                with open(os.path.join(work, "FMT.FLI"), "rb") as a, open(os.path.join(work, "HAND.FLI"), "rb") as b:
                    self.assertEqual(a.read(), b.read(), "not the colours of the hand-written palette")

    def test_6_bit_files_read_as_before(self):
        """A 6-bit file of 772 bytes whose last four bytes look like an ACT
        footer is still a 6-bit palette, with no line about scaling."""
        work = self.prepare()
        six = six_bit_col(FULL)
        with open(os.path.join(work, "SIX.COL"), "wb") as f:
            f.write(six)
        with open(os.path.join(work, "SIXACT.COL"), "wb") as f:
            f.write(six + struct.pack(">HH", 16, 0xFFFF))
        for name in ("SIX", "SIXACT"):
            result = run(["3", "bly", name, "/P" + name], work)
            self.assertSucceeded(result, name + ".FLI")
            self.assertNotIn(SCALED, result.out)
        with open(os.path.join(work, "SIX.FLI"), "rb") as a, open(os.path.join(work, "SIXACT.FLI"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_files_of_no_known_format_are_refused(self):
        work = self.prepare()
        with open(os.path.join(work, "FUN.FLI"), "wb") as f:
            f.write(EARLIER)
        rgb = os.path.join(work, "rgb.png")
        self.pictures[0].save(rgb)
        with open(rgb, "rb") as f:
            rgb_png = f.read()
        os.remove(rgb)
        for case, contents in INVALID:
            with self.subTest(case):
                with open(os.path.join(work, "BAD.COL"), "wb") as f:
                    f.write(rgb_png if contents is None else contents)
                before = os.listdir(work)
                result = run(["3", "bly", "fun", "/Pbad"], work)
                self.assertStatus(result, 1)
                self.assertIn("**Processing frame 1 of 3...Invalid palette file\n", result.out)
                self.assertNothingLeft(work, before)
                with open(os.path.join(work, "FUN.FLI"), "rb") as f:
                    self.assertEqual(f.read(), EARLIER)


if __name__ == "__main__":
    unittest.main()
