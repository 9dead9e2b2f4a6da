"""PNG pictures through the binary: every colour type and bit depth as
Pillow, ImageMagick and ffmpeg write them, named in the list form and in
the numbered form, mixed with Targa pictures; broken PNG files refused with
one message, the earlier animation kept."""
import os
import subprocess
import sys
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (E2ECase, FFMPEG, MIN_PSNR_DB, check_animation, earlier_animation, peak_rss_kb, require_tool,
                         run, save_pillow, scenes)
from png_support import (DAMAGED, SIGNATURE, WRITERS, chunk, chunk_offsets, grey_png, header_of, ihdr, read_png_rgb,
                         rgb_png)

from PIL import Image

EARLIER = earlier_animation(b"an earlier animation of the user's, kept byte for byte\n" * 40)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Writers(E2ECase):
    def test_every_colour_type_and_depth_of_every_writer(self):
        """Each sequence is decoded by ffmpeg and compared with what the files
        hold, and gives byte for byte the animation of the same pixels
        stored as top-down 24-bit Targa pictures."""
        # 320 x 200 pictures are taken as they are, so that bi-level and
        # 4-colour pictures meet no resampling; one larger sequence below.
        pictures = scenes(320, 200, 2, alpha=False)
        for label, writer, layout in WRITERS:
            with self.subTest(label):
                work = self.scratch()
                names = []
                for i, picture in enumerate(pictures):
                    names.append("bly%04d.png" % (i + 1))
                    writer(picture, os.path.join(work, names[-1]))
                    self.assertEqual(header_of(os.path.join(work, names[-1])), layout,
                                     "the writer made another kind of PNG")
                held = [read_png_rgb(os.path.join(work, n)) for n in names]
                result = run(["2", "bly", "fun"], work)
                self.assertSucceeded(result, "FUN.FLI")
                check_animation(self, os.path.join(work, "FUN.FLI"), held, MIN_PSNR_DB)

                targa = os.path.join(work, "targa")
                os.mkdir(targa)
                for i, picture in enumerate(held):
                    save_pillow(picture, os.path.join(targa, "BLY%04d.TGA" % (i + 1)), top_down=True)
                self.assertSucceeded(run(["2", "bly", "fun"], targa), "FUN.FLI")
                self.assertEqual(read_bytes(os.path.join(work, "FUN.FLI")),
                                 read_bytes(os.path.join(targa, "FUN.FLI")),
                                 "not the animation of the same pixels as Targa pictures")

    def test_large_pictures_are_scaled_like_targa_pictures(self):
        work = self.scratch()
        pictures = scenes(1920, 1080, 2) + scenes(640, 480, 3)[2:]
        for i, picture in enumerate(pictures):
            picture.save(os.path.join(work, "SHOT%d.PNG" % i))
            save_pillow(picture, os.path.join(work, "SHOT%d.TGA" % i), top_down=True)
        for extension in ("PNG", "TGA"):
            with open(os.path.join(work, extension + ".txt"), "w") as f:
                f.write("".join("SHOT%d.%s\n" % (i, extension) for i in range(len(pictures))))
            self.assertSucceeded(run(["@%s.txt" % extension, extension], work), "%s.FLI" % extension)
        check_animation(self, os.path.join(work, "PNG.FLI"), pictures)
        self.assertEqual(read_bytes(os.path.join(work, "PNG.FLI")), read_bytes(os.path.join(work, "TGA.FLI")))


class Naming(E2ECase):
    def test_list_of_targa_and_png_pictures_told_apart_by_content(self):
        work = self.scratch()
        pictures = scenes(400, 300, 4)
        # A PNG file named .tga and a Targa file named .png among the rest.
        pictures[0].save(os.path.join(work, "one.png"))
        save_pillow(pictures[1], os.path.join(work, "two.tga"), rle=True)
        pictures[2].save(os.path.join(work, "three.tga"), format="PNG")
        save_pillow(pictures[3], os.path.join(work, "four.png"))
        with open(os.path.join(work, "mixed.txt"), "w") as f:
            f.write("one.png\ntwo.tga\nthree.tga\nfour.png\n")
        result = run(["@mixed.txt", "mixed"], work)
        self.assertSucceeded(result, "MIXED.FLI")
        check_animation(self, os.path.join(work, "MIXED.FLI"), pictures)

    def test_numbered_form_takes_png_where_no_targa_file_of_the_number_exists(self):
        pictures = scenes(320, 240, 4)
        # (case, files by number: "tga", "png" or "PNG" (upper-case name), first number)
        cases = [
            ("lower-case png names", ["png", "png", "png"], 1),
            ("upper-case png names", ["PNG", "PNG", "PNG"], 1),
            ("mixed with Targa", ["tga", "png", "tga"], 1),
            ("numbered from 0000", ["png", "tga", "png"], 0),
        ]
        for case, kinds, first in cases:
            with self.subTest(case):
                work = self.scratch()
                for i, kind in enumerate(kinds):
                    number = first + i
                    if kind == "tga":
                        save_pillow(pictures[i], os.path.join(work, "BLY%04d.TGA" % number))
                    else:
                        name = "bly%04d.png" % number if kind == "png" else "BLY%04d.PNG" % number
                        pictures[i].save(os.path.join(work, name))
                result = run([str(len(kinds)), "bly", "fun"], work)
                self.assertSucceeded(result, "FUN.FLI")
                check_animation(self, os.path.join(work, "FUN.FLI"), pictures[:len(kinds)])

    def test_targa_file_of_a_number_comes_before_its_png(self):
        work = self.scratch()
        pictures = scenes(320, 200, 3)
        save_pillow(pictures[0], os.path.join(work, "BLY0001.TGA"))
        pictures[2].save(os.path.join(work, "BLY0001.PNG"))
        pictures[1].save(os.path.join(work, "BLY0002.PNG"))
        self.assertSucceeded(run(["2", "bly", "fun"], work), "FUN.FLI")
        check_animation(self, os.path.join(work, "FUN.FLI"), pictures[:2])

    def test_missing_number_names_the_targa_file_as_before(self):
        work = self.scratch()
        for i, picture in enumerate(scenes(64, 40, 2)):
            picture.save(os.path.join(work, "BLY%04d.PNG" % (i + 1)))
        before = os.listdir(work)
        result = run(["3", "bly", "fun"], work)
        self.assertStatus(result, 2)
        self.assertIn("Sorry, ZORVEX can not find BLY0003.TGA.", result.out)
        self.assertNothingLeft(work, before)


def truncated_in_image_data():
    data = rgb_png(64, 48, idat_pieces=3)
    return data[:chunk_offsets(data, b"IDAT")[1] + 30]


def with_byte_changed(data, offset):
    changed = bytearray(data)
    changed[offset] ^= 0xFF
    return bytes(changed)


def bad_ihdr_crc():
    return with_byte_changed(rgb_png(64, 48), len(SIGNATURE) + 8 + 13)


def bad_idat_crc():
    data = rgb_png(64, 48, idat_pieces=3)
    first = chunk_offsets(data, b"IDAT")[0]
    length = int.from_bytes(data[first:first + 4], "big")
    return with_byte_changed(data, first + 8 + length)


def bad_zlib_stream():
    # Bytes of the deflate stream replaced, the chunk's CRC made to match.
    good = rgb_png(64, 48)
    at = chunk_offsets(good, b"IDAT")[0]
    length = int.from_bytes(good[at:at + 4], "big")
    stream = bytearray(good[at + 8:at + 8 + length])
    stream[2:40] = b"\xff" * 38
    return good[:at] + chunk(b"IDAT", bytes(stream)) + good[at + 12 + length:]


def declared(width, height, depth=8, colour_type=2):
    return SIGNATURE + ihdr(width, height, depth, colour_type) + chunk(b"IDAT", b"\x78\x9c\x03\x00\x00\x00\x00\x01") + \
        chunk(b"IEND", b"")


TRUNCATED = ["File truncated!"]
UNREADABLE = "Can't read this PNG picture:"

# (case, contents of BLY0002.PNG, the lines after its name)
BROKEN = [
    ("cut inside the header", lambda: rgb_png(64, 48)[:20], TRUNCATED),
    ("cut inside the image data", truncated_in_image_data, TRUNCATED),
    ("cut before the last image data", lambda: rgb_png(64, 48)[:-20], TRUNCATED),
    ("cut right after the image data", lambda: rgb_png(64, 48)[:-12], TRUNCATED),
    ("cut inside the CRC of the last image data", lambda: rgb_png(64, 48)[:-14], TRUNCATED),
    ("bad CRC of the last image data", lambda: with_byte_changed(rgb_png(64, 48, idat_pieces=3),
                                                                len(rgb_png(64, 48, idat_pieces=3)) - 13),
     [UNREADABLE, "invalid chunk checksum"]),
    ("bad CRC of the header", bad_ihdr_crc, [UNREADABLE, "invalid chunk checksum"]),
    ("bad CRC of image data", bad_idat_crc, [UNREADABLE, "invalid chunk checksum"]),
    ("bad zlib stream", bad_zlib_stream, [UNREADABLE, "IDAT stream error"]),
    ("too few rows in the image data", lambda: rgb_png(64, 48)[:33] + chunk(b"IDAT", zlib.compress(
        b"\0" * 193 * 10)) + chunk(b"IEND", b""), [UNREADABLE, "IDAT stream too short"]),
    ("huge declared width", lambda: declared(40000, 40), [UNREADABLE, "image width exceeds user limit"]),
    ("huge declared height", lambda: declared(40, 2 ** 31 - 1), [UNREADABLE, "image height exceeds user limit"]),
    ("largest size, almost no data", lambda: declared(32767, 32767), [UNREADABLE, "IDAT stream too short"]),
    ("width 0", lambda: declared(0, 40), [UNREADABLE, "invalid image width"]),
    ("bit depth 3", lambda: declared(40, 40, depth=3, colour_type=0), [UNREADABLE, "invalid bit depth"]),
    ("colour type 5", lambda: declared(40, 40, colour_type=5), [UNREADABLE, "invalid color type"]),
    ("palette picture without a palette", lambda: declared(40, 40, colour_type=3),
     [UNREADABLE, "missing PLTE for indexed image"]),
    ("no image data", lambda: SIGNATURE + ihdr(40, 40) + chunk(b"IEND", b""), None),
    ("signature only", lambda: SIGNATURE, TRUNCATED),
]


def text(kind, keyword, body):
    return chunk(kind, keyword + b"\0" + body)


def with_chunks(png, before=(), after=()):
    """The PNG with chunks after IHDR and before IEND."""
    header_end = len(SIGNATURE) + 25
    return png[:header_end] + b"".join(before) + png[header_end:-12] + b"".join(after) + png[-12:]


# (case, chunks after IHDR, chunks before IEND): none changes a pixel.
EXTRA_CHUNKS = [
    ("1,001 small text chunks", [text(b"tEXt", b"Comment", b"note %d" % i) for i in range(1001)], []),
    ("compressed text inflating to 8.1 MiB", [text(b"zTXt", b"Comment", b"\0" + zlib.compress(b"z" * 8500000))], []),
    ("ICC profile of 17 MiB", [text(b"iCCP", b"profile", b"\0" + zlib.compress(os.urandom(17 << 20), 0))], []),
    ("international text, time, Exif, unknown ancillary",
     [text(b"iTXt", b"Title", b"\0\0en\0\0caf\xc3\xa9"), chunk(b"tIME", bytes([7, 234, 12, 24, 20, 0, 0])),
      chunk(b"eXIf", b"MM\0*\0\0\0\x08\0\0"), chunk(b"prVt", b"anything")], []),
    ("text after the image data", [], [text(b"tEXt", b"Comment", b"x" * 100)] * 1001 +
     [text(b"zTXt", b"Comment", b"\0" + zlib.compress(b"z" * 8500000))]),
]


class ExtraChunks(E2ECase):
    def test_chunks_that_change_no_pixel_leave_the_animation_as_it_was(self):
        """Each picture gives byte for byte the animation of the same file
        without its extra chunks, in no more memory: the chunks are passed
        over, not held or inflated."""
        work = self.scratch()
        pictures = scenes(400, 300, 2)
        for i, picture in enumerate(pictures):
            picture.save(os.path.join(work, "PLAIN%04d.PNG" % (i + 1)))
        self.assertSucceeded(run(["2", "plain", "plain"], work), "PLAIN.FLI")
        plain = read_bytes(os.path.join(work, "PLAIN.FLI"))
        plain_peak = peak_rss_kb(["2", "plain", "plain"], work)
        for case, before, after in EXTRA_CHUNKS:
            with self.subTest(case):
                for i in range(len(pictures)):
                    with open(os.path.join(work, "EXTRA%04d.PNG" % (i + 1)), "wb") as f:
                        f.write(with_chunks(read_bytes(os.path.join(work, "PLAIN%04d.PNG" % (i + 1))), before,
                                            after))
                # A file other decoders read too (Pillow refuses text that inflates to megabytes).
                require_tool(FFMPEG)
                subprocess.run([FFMPEG, "-v", "error", "-i", os.path.join(work, "EXTRA0001.PNG"), "-f", "null", "-"],
                               check=True, capture_output=True)
                result = run(["2", "extra", "extra"], work)
                self.assertSucceeded(result, "EXTRA.FLI")
                self.assertEqual(read_bytes(os.path.join(work, "EXTRA.FLI")), plain)
                self.assertLess(peak_rss_kb(["2", "extra", "extra"], work), plain_peak + 4096)


class BrokenPictures(E2ECase):
    def assertRefusedAsFrame2(self, contents, message):
        good = scenes(64, 48, 2)
        work = self.scratch()
        good[0].save(os.path.join(work, "BLY0001.PNG"))
        with open(os.path.join(work, "BLY0002.PNG"), "wb") as f:
            f.write(contents)
        good[1].save(os.path.join(work, "BLY0003.PNG"))
        with open(os.path.join(work, "FUN.FLI"), "wb") as f:
            f.write(EARLIER)
        before = os.listdir(work)
        result = run(["3", "bly", "fun"], work, timeout=60)
        self.assertStatus(result, 1)
        self.assertLess(result.elapsed, 20, "refusing a picture took %.1f s" % result.elapsed)
        # After the status line of frame 2, or of frame 1 when the
        # header is at fault (it is read first, as for Targa files).
        said = result.out.split("**Processing frame 1 of 3...", 1)[-1].replace(
            "\n**Processing frame 2 of 3...", "")
        lines = said.split("\n")
        self.assertEqual(lines[0], "BLY0002.PNG", repr(result))
        if message:
            self.assertEqual(lines[1:1 + len(message)], message, repr(result))
        else:
            self.assertTrue(lines[1], repr(result))
        self.assertNotIn("**Processing frame 3", result.out)
        self.assertNotIn("successfully", result.out)
        self.assertNothingLeft(work, before)
        self.assertEqual(read_bytes(os.path.join(work, "FUN.FLI")), EARLIER)

    def test_each_broken_png_is_refused_with_one_message(self):
        for case, contents, message in BROKEN:
            with self.subTest(case):
                self.assertRefusedAsFrame2(contents(), message)

    def test_every_kind_of_damaged_file_of_the_png_test_suite_is_refused(self):
        """Bad signatures (a text-mode copy's line ends among them) go to the
        PNG reader, not to the Targa reader's words; a wrong CRC of the last
        image data is found though every row decodes before it."""
        work = self.scratch()
        self.assertEqual(len(DAMAGED), 14)
        for name, contents, problem in DAMAGED:
            with self.subTest(name):
                self.assertRefusedAsFrame2(contents(), [UNREADABLE, problem] if problem else [UNREADABLE])
        # The files undamaged are good pictures, to Pillow and to the program.
        for name, contents in (("n0g01", lambda: grey_png(32, 32, 1)), ("n0g04", lambda: grey_png(32, 32, 4)),
                               ("n0g08", lambda: grey_png(32, 32, 8)), ("n2c08", lambda: rgb_png(32, 32))):
            with self.subTest(name):
                with open(os.path.join(work, "GOOD0001.PNG"), "wb") as f:
                    f.write(contents())
                self.assertSucceeded(run(["1", "good", "good"], work), "GOOD.FLI")
                with Image.open(os.path.join(work, "GOOD0001.PNG")) as picture:
                    picture.load()

    def test_a_png_that_fails_in_the_list_form_stops_the_run(self):
        work = self.scratch()
        scenes(64, 48, 1)[0].save(os.path.join(work, "a.png"))
        with open(os.path.join(work, "b.png"), "wb") as f:
            f.write(bad_zlib_stream())
        with open(os.path.join(work, "list.txt"), "w") as f:
            f.write("a.png\nb.png\na.png\n")
        before = os.listdir(work)
        result = run(["@list.txt", "out"], work)
        self.assertStatus(result, 1)
        self.assertIn("...b.png\n%s\nIDAT stream error\n" % UNREADABLE, result.out)
        self.assertNotIn("frame 3 of 3", result.out)
        self.assertNothingLeft(work, before)


class PeakMemory(E2ECase):
    def test_a_large_png_takes_no_more_than_twice_the_memory_of_a_targa_picture(self):
        """One 8,000 x 8,000 picture: a PNG is read row by row like a Targa
        file, so the grey preview (a byte a pixel) is the largest block
        either way."""
        require_tool(FFMPEG)
        work = self.scratch()
        subprocess.run([FFMPEG, "-v", "error", "-f", "lavfi", "-i", "gradients=s=8000x8000:n=5:speed=0.02:seed=3",
                        "-frames:v", "1", "-pix_fmt", "rgb24", "-compression_level", "1", "-start_number", "1",
                        os.path.join(work, "BIG%04d.png")], check=True, capture_output=True)
        subprocess.run([FFMPEG, "-v", "error", "-i", os.path.join(work, "BIG0001.png"), "-pix_fmt", "bgr24",
                        "-start_number", "1", os.path.join(work, "TGA%04d.TGA")], check=True, capture_output=True)
        png = peak_rss_kb(["1", "big", "big"], work, timeout=600)
        targa = peak_rss_kb(["1", "tga", "tga"], work, timeout=600)
        print("\npeak RSS of one 8000 x 8000 picture: PNG %d KB, Targa %d KB" % (png, targa))
        self.assertLessEqual(png, 2 * targa)


if __name__ == "__main__":
    unittest.main()
