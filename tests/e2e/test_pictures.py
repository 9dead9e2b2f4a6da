"""Pictures through the binary: Targa files that no conversion can use are
refused with their message, quickly, and leave nothing behind; the sample
files of other programs that are valid make an animation."""
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import E2ECase, check_animation, run, scenes, targa, write_numbered

from PIL import Image

SAMPLES = os.environ.get("ZORVEX_SAMPLES_DIR",
                         os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))

DEPTH = ["This file doesn't seem to be", "Targa compatable.  It isn't", "16, 24, or 32 bit a pixel."]
TYPE = ["Unknown compression type"]
INTERLEAVE = ["Sorry, can't deal with Interleave"]
TRUNCATED = ["BLY0001.TGA", "File truncated!"]
ZERO = ["Zero memory request!"]
ANY = None  # refused with a message of the program's choosing


def rle(width, height, packets, depth=24):
    return targa(width, height, depth=depth, image_type=10, pixels=packets)


def full_line_runs(width, lines):
    """One run packet of `width` pixels (width <= 128) per line."""
    return b"".join(bytes([0x80 | (width - 1), 10 * y, 20, 200]) for y in range(lines))


def sample(name):
    with open(os.path.join(SAMPLES, "tga-samples", name), "rb") as f:
        return f.read()


# (case, file contents of BLY0001.TGA, the message lines, lines that must not appear)
BAD = [
    ("depth 8", lambda: targa(32, 8, depth=8), DEPTH, TYPE),
    ("depth 8 and type 1: depth is checked first", lambda: targa(32, 8, depth=8, image_type=1), DEPTH, TYPE),
    ("depth 15", lambda: targa(32, 8, depth=15), DEPTH, []),
    ("type 1", lambda: targa(32, 8, image_type=1), TYPE, []),
    ("type 3", lambda: targa(32, 8, image_type=3), TYPE, []),
    ("type 9", lambda: targa(32, 8, image_type=9), TYPE, []),
    ("type 11", lambda: targa(32, 8, image_type=11), TYPE, []),
    ("interleave bit 6", lambda: targa(32, 8, descriptor=0x60), INTERLEAVE, []),
    ("interleave bit 7", lambda: targa(32, 8, descriptor=0x80), INTERLEAVE, []),
    ("width 0", lambda: targa(0, 8), ZERO, []),
    ("height 0", lambda: targa(32, 0, pixels=b""), ZERO, []),
    ("width above 32767", lambda: targa(40000, 8, pixels=b"\0" * 300), ANY, []),
    ("height above 32767", lambda: targa(32, 40000, pixels=b"\0" * 300), ANY, []),
    ("line of 32768 bytes or more", lambda: targa(11000, 2, pixels=b"\0" * 300), ANY, []),
    ("run-length line of 32768 bytes or more", lambda: rle(16384, 2, b"\xff\0\0\0" * 20, depth=16), ANY, []),
    ("cut inside the header", lambda: targa(32, 8)[:11], TRUNCATED, []),
    ("cut inside the pixel data", lambda: targa(32, 8)[:-100], TRUNCATED, []),
    ("cut inside a run packet's pixel value", lambda: rle(32, 8, full_line_runs(32, 8))[:-2], TRUNCATED, []),
    ("cut inside a raw packet", lambda: rle(32, 8, b"\x1f" + b"\x40" * 50), TRUNCATED, []),
    ("colour map past the end of the file",
     lambda: targa(32, 8, colour_map=(1, 0, 60000, 24)), TRUNCATED, []),
    ("packets claim far more than the file holds", lambda: rle(4000, 4000, b"\xff\x10\x20\x30" * 50),
     TRUNCATED, []),
    ("huge picture of a few packets", lambda: rle(10000, 30000, b"\xff\x10\x20\x30" * 50), ANY, []),
    ("grey run-length sample (type 11)", lambda: sample("la.tga"), TYPE, []),
    ("colour-mapped sample (depth 8)", lambda: sample("p_8.tga"), DEPTH, []),
    ("truncated colour-mapped sample", lambda: sample("cross_scan_line_truncated.tga"), DEPTH, []),
]


class BadPictures(E2ECase):
    def test_each_bad_picture_gives_its_message(self):
        good = scenes(64, 40, 1)[0]
        for case, contents, message, absent in BAD:
            with self.subTest(case):
                work = self.scratch()
                with open(os.path.join(work, "BLY0001.TGA"), "wb") as f:
                    f.write(contents())
                good.save(os.path.join(work, "BLY0002.TGA"))
                before = os.listdir(work)
                result = run(["2", "bly", "fun"], work, timeout=20)
                self.assertStatus(result, 1)
                self.assertLess(result.elapsed, 10, "refusing a picture took %.1f s" % result.elapsed)
                self.assertNotIn("successfully", result.out)
                # The message comes after the "Creating" line, before or after
                # the status line of frame 1 (the header is checked first).
                said = result.out.split("Creating Velloscope file: FUN.FLI", 1)[-1]
                lines = [line for line in said.replace("**Processing frame 1 of 2...", "\n").split("\n") if line]
                if message is ANY:
                    self.assertTrue(lines, "refused without a word:\n%r" % result)
                else:
                    self.assertEqual(lines[:len(message)], message, repr(result))
                for text in absent:
                    self.assertNotIn(text, result.out)
                self.assertNothingLeft(work, before)

    def test_a_bad_picture_after_the_animation_was_begun(self):
        work = self.scratch()
        write_numbered(work, "BLY", scenes(320, 200, 4))
        with open(os.path.join(work, "BLY0003.TGA"), "r+b") as f:
            f.truncate(20000)
        before = os.listdir(work)
        result = run(["4", "bly", "fun"], work)
        self.assertStatus(result, 1)
        self.assertIn("**Processing frame 3 of 4...BLY0003.TGA\nFile truncated!\n", result.out)
        self.assertNothingLeft(work, before)


# Valid samples of other programs (GIMP and others). Not compared: the 2 x 1
# picture (stretched 160 times, any two interpolations differ) and the
# right-to-left one (the program does not mirror it, Pillow does).
GOOD_SAMPLES = ["common/200x32_rgb_bl_raw.tga", "common/200x32_rgb_tl_rle.tga", "common/200x32_rgba_bl_rle.tga",
                "common/200x32_rgba_tl_raw.tga", "rgb32rle.tga", "tga_id_field.tga", "rgba16.tga",
                "rgb32rle_top_right.tga"]
NOT_COMPARED = (6, 7)


class SamplesOfOtherPrograms(E2ECase):
    def test_valid_samples_make_an_animation(self):
        work = self.scratch()
        names = []
        for i, name in enumerate(GOOD_SAMPLES):
            names.append("S%02d.TGA" % i)
            shutil.copy(os.path.join(SAMPLES, "tga-samples", name), os.path.join(work, names[-1]))
        with open(os.path.join(work, "samples.txt"), "w") as f:
            f.write("\n".join(names) + "\n")
        result = run(["@samples.txt", "samples"], work)
        self.assertSucceeded(result, "SAMPLES.FLI")
        sources = [Image.open(os.path.join(work, n)).convert("RGB") for n in names]
        # Small pictures stretched to 320 x 200: bilinear and the program's
        # interpolation part ways a little at the edges, hence the lower bound.
        check_animation(self, os.path.join(work, "SAMPLES.FLI"), sources, 22, unchecked=NOT_COMPARED)


if __name__ == "__main__":
    unittest.main()
