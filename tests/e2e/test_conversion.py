"""Whole runs in text mode: pictures written by Pillow, ImageMagick and
ffmpeg at every kind of size, the two ways of naming them, and the options,
with the animation decoded by Pillow and by ffmpeg."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (E2ECase, MIN_PSNR_DB, MIN_PSNR_DB_16BIT, check_animation, decode_pillow,
                         read_back, read_layout, run, save_convert, save_ffmpeg, save_pillow, scenes,
                         write_numbered)

# (writer, options, size, pictures, alpha, bound)
WRITERS = [
    ("pillow raw bottom-up", save_pillow, {}, (320, 200), 3, False, MIN_PSNR_DB),
    ("pillow rle top-down", save_pillow, {"rle": True, "top_down": True}, (320, 240), 3, False, MIN_PSNR_DB),
    ("pillow rle rgba bottom-up", save_pillow, {"rle": True}, (640, 480), 2, True, MIN_PSNR_DB),
    ("pillow raw rgba top-down", save_pillow, {"top_down": True}, (64, 40), 3, True, MIN_PSNR_DB),
    ("pillow raw top-down 1080p", save_pillow, {"top_down": True}, (1920, 1080), 2, False, MIN_PSNR_DB),
    ("imagemagick rle", save_convert, {"rle": True}, (1920, 1080), 2, False, MIN_PSNR_DB),
    ("imagemagick raw rgba", save_convert, {}, (320, 200), 2, True, MIN_PSNR_DB),
    ("imagemagick rle small", save_convert, {"rle": True}, (64, 40), 2, False, MIN_PSNR_DB),
    ("imagemagick rle top-down", save_convert, {"rle": True, "top_down": True}, (640, 480), 2, False,
     MIN_PSNR_DB),
    ("ffmpeg rle bgr24", save_ffmpeg, {}, (640, 480), 3, False, MIN_PSNR_DB),
    ("ffmpeg rle rgb555le", save_ffmpeg, {"pix_fmt": "rgb555le"}, (320, 240), 3, False, MIN_PSNR_DB_16BIT),
    ("ffmpeg raw rgb555le", save_ffmpeg, {"pix_fmt": "rgb555le", "rle": False}, (1920, 1080), 2, False,
     MIN_PSNR_DB_16BIT),
    ("ffmpeg raw bgra", save_ffmpeg, {"pix_fmt": "bgra", "rle": False}, (64, 40), 2, True, MIN_PSNR_DB),
]


class RealWriters(E2ECase):
    def test_pictures_of_other_writers_become_the_animation(self):
        for label, writer, options, (w, h), count, alpha, bound in WRITERS:
            with self.subTest(label, size="%dx%d" % (w, h)):
                work = self.scratch()
                pictures = scenes(w, h, count, alpha)
                names = write_numbered(work, "BLY", pictures, writer=writer, **options)
                result = run([str(count), "bly", "fun"], work)
                self.assertSucceeded(result, "FUN.FLI")
                # Compared with what Pillow reads from the files: 16-bit ones
                # hold fewer levels, and ImageMagick's default ones are upside down.
                check_animation(self, os.path.join(work, "FUN.FLI"), read_back(work, names), bound)
                self.assertEqual(sorted(os.listdir(work)),
                                 sorted(["FUN.FLI"] + ["BLY%04d.TGA" % (i + 1) for i in range(count)]))


class NamingPictures(E2ECase):
    def test_numbered_form_starts_at_0000_when_it_exists(self):
        for first, shown in ((1, ["1 of 3", "2 of 3", "3 of 3"]), (0, ["0 of 2", "1 of 2", "2 of 2"])):
            with self.subTest(first=first):
                work = self.scratch()
                pictures = scenes(320, 240, 3)
                write_numbered(work, "BLY", pictures, first=first)
                result = run(["3", "bly", "fun"], work)
                self.assertSucceeded(result, "FUN.FLI")
                self.assertIn("\nCreating Velloscope file: FUN.FLI", result.out)
                for numbers in shown:
                    self.assertIn("\n**Processing frame %s..." % numbers, result.out)
                check_animation(self, os.path.join(work, "FUN.FLI"), pictures)

    def test_list_form_takes_the_usable_lines_in_order(self):
        work = self.scratch()
        pictures = scenes(320, 200, 3)
        names = write_numbered(work, "SHOT", pictures)
        listing = ("\r\n".join(["", names[2] + "  ", "   ", "missing.tga", "", names[0], names[1]]) +
                   "\r\n\r\n")
        with open(os.path.join(work, "shots.txt"), "w", newline="") as f:
            f.write(listing)
        result = run(["@shots.txt", "reel"], work)
        self.assertSucceeded(result, "REEL.FLI")
        for numbers in ("1 of 3", "2 of 3", "3 of 3"):
            self.assertIn("**Processing frame %s..." % numbers, result.out)
        check_animation(self, os.path.join(work, "REEL.FLI"), [pictures[2], pictures[0], pictures[1]])

    def test_names_on_disk_are_found_whatever_their_case(self):
        work = self.scratch()
        os.mkdir(os.path.join(work, "movies"))
        pictures = scenes(320, 200, 3)
        for i, picture in enumerate(pictures):
            save_pillow(picture, os.path.join(work, "bly%04d.tga" % (i + 1)))
        result = run(["3", "bly", "movies/out"], work)
        self.assertSucceeded(result, "MOVIES/OUT.FLI")
        self.assertEqual(os.listdir(os.path.join(work, "movies")), ["OUT.FLI"])
        check_animation(self, os.path.join(work, "movies", "OUT.FLI"), pictures)

        # An existing file that matches without regard to case is the one replaced.
        os.rename(os.path.join(work, "movies", "OUT.FLI"), os.path.join(work, "movies", "out.fli"))
        result = run(["2", "BLY", "MOVIES\\OUT"], work)
        self.assertSucceeded(result, "MOVIES\\OUT.FLI")
        self.assertEqual(os.listdir(os.path.join(work, "movies")), ["out.fli"])
        check_animation(self, os.path.join(work, "movies", "out.fli"), pictures[:2])

    def test_one_and_two_pictures(self):
        for count in (1, 2):
            with self.subTest(pictures=count):
                work = self.scratch()
                pictures = scenes(320, 240, count)
                write_numbered(work, "BLY", pictures)
                result = run([str(count), "bly", "fun"], work)
                self.assertSucceeded(result, "FUN.FLI")
                check_animation(self, os.path.join(work, "FUN.FLI"), pictures)
                if count == 1:
                    self.assertEqual(read_layout(os.path.join(work, "FUN.FLI")).frame_sizes[1], 16,
                                     "the ring frame of one picture has no chunks")


def palette_file(extra=b""):
    """A 6 x 6 x 6 colour cube and a grey ramp, 6-bit components."""
    levels = [0, 12, 25, 38, 51, 63]
    entries = [(r, g, b) for r in levels for g in levels for b in levels]
    entries += [(v, v, v) for v in range(0, 64, 2)][:256 - len(entries)]
    entries += [(0, 0, 0)] * (256 - len(entries))
    return bytes(c for e in entries for c in e) + extra


class Options(E2ECase):
    def test_dither_keeps_the_pictures_and_changes_the_pixels(self):
        work = self.scratch()
        pictures = scenes(640, 480, 3)
        write_numbered(work, "BLY", pictures)
        self.assertSucceeded(run(["3", "bly", "plain"], work), "PLAIN.FLI")
        self.assertSucceeded(run(["3", "bly", "dots", "/d"], work), "DOTS.FLI")
        check_animation(self, os.path.join(work, "DOTS.FLI"), pictures, MIN_PSNR_DB - 2)
        with open(os.path.join(work, "PLAIN.FLI"), "rb") as plain, open(os.path.join(work, "DOTS.FLI"), "rb") as dots:
            self.assertNotEqual(plain.read(), dots.read())

    def test_palette_file_gives_every_frame_its_colours(self):
        work = self.scratch()
        pictures = scenes(320, 240, 3)
        write_numbered(work, "BLY", pictures)
        with open(os.path.join(work, "CUBE.COL"), "wb") as f:
            f.write(palette_file())
        with open(os.path.join(work, "long.col"), "wb") as f:
            f.write(palette_file(b"\x3f" * 32))  # 800 bytes: the first 768 count
        result = run(["3", "bly", "cube", "/Pcube"], work)
        self.assertSucceeded(result, "CUBE.FLI")
        cube = palette_file()
        allowed = {(cube[i] << 2, cube[i + 1] << 2, cube[i + 2] << 2) for i in range(0, 768, 3)}
        for i, frame in enumerate(decode_pillow(os.path.join(work, "CUBE.FLI"))):
            used = {colour for _, colour in frame.convert("RGB").getcolors(65536)}
            self.assertLessEqual(used, allowed, "frame %d has colours outside the palette file" % i)
        check_animation(self, os.path.join(work, "CUBE.FLI"), pictures, min_psnr=18)

        self.assertSucceeded(run(["3", "bly", "long", "/plong.col"], work), "LONG.FLI")
        with open(os.path.join(work, "CUBE.FLI"), "rb") as a, open(os.path.join(work, "LONG.FLI"), "rb") as b:
            self.assertEqual(a.read(), b.read(), "an 800-byte palette file is its first 768 bytes")

    def test_short_palette_file_is_refused(self):
        work = self.scratch()
        write_numbered(work, "BLY", scenes(320, 200, 2))
        with open(os.path.join(work, "SHORT.COL"), "wb") as f:
            f.write(palette_file()[:767])
        before = os.listdir(work)
        for args, message in ((["/PSHORT"], "Invalid palette file"),
                              (["/Pnothere.col"], "Can't open user-defined palette file")):
            with self.subTest(message):
                result = run(["2", "bly", "fun"] + args, work)
                self.assertStatus(result, 1)
                self.assertIn(message + "\n", result.out)
                self.assertNotIn("successfully", result.out)
                self.assertNothingLeft(work, before)


if __name__ == "__main__":
    unittest.main()
