"""The options of game palettes through the binary: one palette for the
whole animation (/G), reserved palette entries (/X), transparent pixels from
the pictures' alpha (/T), and the command lines that are refused. The
animations are decoded by Pillow and ffmpeg; their chunks and the palette of
every frame are read from the bytes."""
import os
import random
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (PictureTemplateCase, E2ECase, Interactive, MIN_PSNR_DB, SCRATCH_ROOT, SIGNALS, check_animation,
                         decode_ffmpeg, decode_pillow, frame_chunks, frame_palettes, peak_rss_kb, psnr,
                         read_back, read_layout, reference, run, save_convert, save_ffmpeg, save_pillow, scene,
                         scenes, targa, write_numbered)
from e2e_support import WINDOWS, asking_keys, posix_only, zorvex_command

from PIL import Image, ImageDraw

SAMPLES = os.environ.get("ZORVEX_SAMPLES_DIR",
                         os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data"))
ESC = b"\x1b"
QUESTION = "\n>>Stop this compliation?\nY/N? "
COLOUR_CHUNK = 11
BLACK = (0, 0, 0)
GAME_RESERVED = [0] + list(range(240, 256))


def panning(count, width=400, height=300, step=20):
    """Frames of one scene seen through a moving window: the frames of an
    animation share their colours, as a palette for all of them needs."""
    wide = scene(width + step * count, height, 0.3)
    return [wide.crop((step * i, 0, step * i + width, height)) for i in range(count)]


def six_bit(colour):
    return tuple(v >> 2 for v in colour)


def used_indices(frames):
    used = set()
    for frame in frames:
        used.update(frame.getdata())
    return used


def colour_chunk_frames(path):
    return [i for i, chunks in enumerate(frame_chunks(path)) for kind, _ in chunks if kind == COLOUR_CHUNK]


def game_palette():
    """A fixed palette as a game has one: a 6 x 6 x 6 cube (black first) and
    greys, then entries 240 to 255 of their own: an opaque black and
    colours found nowhere else in it, which pictures would gladly use."""
    levels = [0, 12, 25, 38, 51, 63]
    entries = [(r, g, b) for r in levels for g in levels for b in levels]
    entries += [(v, v, v) for v in range(2, 50, 2)]
    entries += [BLACK] + [(4 * k, 60 - 4 * k, 31) for k in range(15)]
    assert len(entries) == 256
    return entries


def palette_bytes(entries):
    return bytes(c for e in entries for c in e)


def on_clear_background(picture, seed):
    """The picture on a transparent background: an opaque disc with a soft
    edge, a bottom line through every alpha value from 0 to 255, and
    scattered pixels of any alpha."""
    width, height = picture.size
    alpha = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(alpha)
    for ring in range(12):   # the soft edge: rings of falling alpha
        inset = 2 * ring
        draw.ellipse((width // 8 + inset, height // 10 + inset, width * 5 // 8 - inset, height * 9 // 10 - inset),
                     fill=min(255, 40 + 20 * ring))
    pixels = alpha.load()
    for x in range(width):
        pixels[x, height - 1] = x % 256
    rnd = random.Random(seed)
    for _ in range(3000):
        pixels[rnd.randrange(width), rnd.randrange(height)] = rnd.randrange(256)
    out = picture.convert("RGB")
    out.putalpha(alpha)
    return out


def alpha_of(directory, name):
    """The alpha of a picture as Pillow reads the file (row order as Pillow
    sees it, like the frames)."""
    with Image.open(os.path.join(directory, name)) as picture:
        return list(picture.getchannel("A").getdata())


def opaque_psnr(frame, source, transparent):
    """PSNR over the opaque pixels: the transparent ones are black in both."""
    wanted = reference(source).copy()
    shown = frame.convert("RGB").copy()
    for image in (wanted, shown):
        data = [BLACK if clear else p for p, clear in zip(image.getdata(), transparent)]
        image.putdata(data)
    return psnr(shown, wanted)


class OnePalette(E2ECase):
    def test_one_colour_chunk_and_every_frame_close_to_its_source(self):
        for options, bound, list_form in (([], MIN_PSNR_DB, False), (["/D"], MIN_PSNR_DB - 2, True)):
            with self.subTest(options=options, list_form=list_form):
                work = self.scratch()
                pictures = panning(6)
                names = write_numbered(work, "BLY", pictures)
                if list_form:   # the frame loop reads the list again from its first line
                    with open(os.path.join(work, "shots.txt"), "w") as f:
                        f.write("\n".join([names[0], "missing.tga", ""] + names[1:]) + "\n")
                    args = ["@shots.txt", "fun"]
                else:
                    args = ["6", "bly", "fun"]
                result = run(args + ["/G"] + options, work)
                self.assertSucceeded(result, "FUN.FLI")
                out = result.out
                gathered = [out.index("\n**Gathering colours of frame %d of 6..." % n) for n in range(1, 7)]
                choosing = out.index("\n**Choosing the palette of the animation...")
                processed = [out.index("\n**Processing frame %d of 6..." % n) for n in range(1, 7)]
                self.assertEqual(gathered + [choosing] + processed, sorted(gathered + [choosing] + processed))

                path = os.path.join(work, "FUN.FLI")
                self.assertEqual(colour_chunk_frames(path), [0], "frame 0 alone carries the palette")
                pillow = check_animation(self, path, pictures, bound)
                # Every frame shows frame 0's palette: ffmpeg's colours are the
                # entries at Pillow's indices (Pillow applies frame 0's colours only).
                palette = pillow[0].getpalette()
                for i, (indices, colours) in enumerate(zip(pillow, decode_ffmpeg(path))):
                    pairs = set(zip(indices.getdata(), colours.getdata()))
                    wrong = [(k, c) for k, c in pairs if six_bit(c) != six_bit(palette[3 * k:3 * k + 3])]
                    self.assertEqual(wrong, [], "frame %d shows colours of another palette" % i)

    def test_a_list_of_4000_frames_keeps_memory_flat(self):
        work = self.scratch()
        names = write_numbered(work, "TINY", scenes(40, 25, 4))
        for count in (10, 100, 4000):
            with open(os.path.join(work, "list%d.txt" % count), "w") as f:
                f.write("".join(names[i % 4] + "\n" for i in range(count)))
        # One frame at a time, and two workers, whose frames under way (up to
        # four) are fewer than the smaller list has; workers that take turns
        # with the frames spread over a little more of the memory they share
        # in a longer run, so theirs is compared from 100 frames on.
        for workers, fewer in (("/J1", 10), ("/J2", 100)):
            with self.subTest(workers=workers):
                peaks = {}
                for count in (fewer, 4000):
                    peaks[count] = peak_rss_kb(["@list%d.txt" % count, "out%d" % count, "/G", workers], work,
                                               timeout=900)
                # A picture kept per frame would cost 4,000 x 1 KB of pixels and more;
                # the colour counts are one 8 MB table however many frames there are.
                # Half of that 4 MB is the bound: two workers' heaps alone vary by
                # up to a megabyte from run to run, whatever the frame count.
                kept_pictures_kb = (4000 - fewer) * 40 * 25 // 1024
                self.assertLessEqual(peaks[4000], peaks[fewer] + kept_pictures_kb // 2, "peak RSS %d KB for 4000 frames against "
                                     "%d KB for %d" % (peaks[4000], peaks[fewer], fewer))
                print("\npeak RSS with /G %s: %d frames %d KB, 4000 frames %d KB" % (workers, fewer, peaks[fewer],
                                                                                  peaks[4000]))
                path = os.path.join(work, "OUT4000.FLI")
                self.assertEqual(read_layout(path).frames, 4000)
                self.assertEqual(colour_chunk_frames(path), [0])
                os.remove(path)


class OnePalettePass(PictureTemplateCase):
    """The first pass answers ESC, signals and bad pictures as the frame loop does."""

    # Keys and signals aimed at a frame go to a run that works on one frame
    # at a time: frames worked on side by side are mostly done by the time
    # their status lines are out.
    SERIAL = "/J1"

    @classmethod
    def make_pictures(cls):
        # Pictures big enough that a pass over one takes a while: the keys
        # and signals arrive while the pass is still at work.
        return scenes(1280, 720, 4)

    def prepare(self):
        return super().prepare(earlier=False)

    def test_escape_in_the_pass_asks_and_the_answer_counts(self):
        work, before = self.prepare()
        self.assertSucceeded(run(["4", "bly", "plain", "/G"], work), "PLAIN.FLI")
        before = os.listdir(work)
        for answer in (b"y", b"n"):
            with self.subTest(answer=answer):
                session = Interactive(["4", "bly", "fun", "/G", self.SERIAL], work, typed_ahead=asking_keys(ESC))
                answered_no = session.question_in_frame(2, ESC, status="**Gathering colours of frame ")
                session.send(answer)
                session.close_input()
                result = session.finish()
                self.assertEqual(result.out.count(QUESTION + "No\n"), answered_no + (answer == b"n"))
                if answer == b"y":
                    self.assertStatus(result, 1)
                    self.assertIn(QUESTION + "Yes\n", result.out)
                    self.assertNotIn("**Processing frame", result.out)
                    self.assertNothingLeft(work, before)
                else:
                    self.assertSucceeded(result, "FUN.FLI")
                    self.assertIn(QUESTION + "No\n", result.out)
                    with open(os.path.join(work, "FUN.FLI"), "rb") as a, \
                            open(os.path.join(work, "PLAIN.FLI"), "rb") as b:
                        self.assertEqual(a.read(), b.read())
                    os.remove(os.path.join(work, "FUN.FLI"))

    @posix_only("signals are POSIX's; on Windows a console event ends a run (tests/platform)")
    def test_signals_in_the_pass_end_the_run(self):
        for name in ("SIGTERM", "SIGINT"):
            with self.subTest(signal=name):
                work, before = self.prepare()
                session = Interactive(["4", "bly", "fun", "/G", self.SERIAL], work)
                session.wait_for("**Gathering colours of frame 2 of 4...")
                # However late the signal, the run gets no further than its next line.
                session.hold_output()
                session.signal(SIGNALS[name])
                result = session.finish()
                self.assertStatus(result, 128 + SIGNALS[name])
                self.assertNotIn("**Processing frame", result.out)
                self.assertNothingLeft(work, before)

    def test_a_bad_picture_stops_the_pass_with_its_message(self):
        work, _ = self.prepare()
        for picture, message in ((targa(32, 8)[:-100], "**Gathering colours of frame 3 of 4...BLY0003.TGA\nFile truncated!\n"),
                                 (targa(32, 8, image_type=1), "...Unknown compression type\n")):
            with self.subTest(message=message):
                with open(os.path.join(work, "BLY0003.TGA"), "wb") as f:
                    f.write(picture)
                before = os.listdir(work)
                result = run(["4", "bly", "fun", "/G"], work)
                self.assertStatus(result, 1)
                self.assertIn(message, result.out)
                self.assertNotIn("**Processing frame", result.out)
                self.assertNothingLeft(work, before)


class ReservedEntries(E2ECase):
    def check_reserved(self, path, reserved, frames):
        used = used_indices(decode_pillow(path))
        self.assertEqual(sorted(used & set(reserved)), [], "pixels hold reserved entries")
        palettes = frame_palettes(path)
        self.assertEqual(len(palettes), frames + 1)
        return palettes

    def test_without_a_palette_file_reserved_entries_are_black_and_the_rest_track_the_pictures(self):
        cases = [
            (["/X0,240-255"], scenes(400, 300, 4), MIN_PSNR_DB),
            (["/X0,240-255", "/D"], scenes(400, 300, 4), MIN_PSNR_DB - 2),
            (["/X0,240-255", "/G"], panning(4), MIN_PSNR_DB),
            (["/X0-63", "/X200-255"], scenes(320, 200, 3), MIN_PSNR_DB - 3),
        ]
        for options, pictures, bound in cases:
            with self.subTest(options=options):
                work = self.scratch()
                write_numbered(work, "BLY", pictures)
                result = run([str(len(pictures)), "bly", "fun"] + options, work)
                self.assertSucceeded(result, "FUN.FLI")
                path = os.path.join(work, "FUN.FLI")
                reserved = GAME_RESERVED if options[0] == "/X0,240-255" else list(range(64)) + list(range(200, 256))
                for i, palette in enumerate(self.check_reserved(path, reserved, len(pictures))):
                    self.assertEqual({palette[k] for k in reserved}, {BLACK}, "frame %d" % i)
                check_animation(self, path, pictures, bound)

    def test_with_a_palette_file_reserved_entries_keep_its_colours(self):
        work = self.scratch()
        pictures = scenes(320, 240, 3)
        write_numbered(work, "BLY", pictures)
        entries = game_palette()
        with open(os.path.join(work, "GAME.COL"), "wb") as f:
            f.write(palette_bytes(entries))
        # Without /X the pictures use entry 0 and the special ones above 240.
        self.assertSucceeded(run(["3", "bly", "free", "/Pgame"], work), "FREE.FLI")
        self.assertTrue(used_indices(decode_pillow(os.path.join(work, "FREE.FLI"))) & set(GAME_RESERVED))
        for options in ([], ["/D"]):
            with self.subTest(options=options):
                result = run(["3", "bly", "fun", "/Pgame", "/X0,240-255"] + options, work)
                self.assertSucceeded(result, "FUN.FLI")
                path = os.path.join(work, "FUN.FLI")
                for i, palette in enumerate(self.check_reserved(path, GAME_RESERVED, 3)):
                    self.assertEqual(palette, entries, "frame %d: the palette file's colours, all of them" % i)
                # The bound of the palette file tests: a fixed cube is coarse.
                check_animation(self, path, pictures, min_psnr=18)


# (label, writer, options): 32-bit pictures of other programs.
ALPHA_WRITERS = [
    ("pillow raw bottom-up", save_pillow, {}),
    ("pillow rle top-down", save_pillow, {"rle": True, "top_down": True}),
    ("imagemagick raw", save_convert, {}),
    ("imagemagick rle top-down", save_convert, {"rle": True, "top_down": True}),
    ("ffmpeg bgra", save_ffmpeg, {"pix_fmt": "bgra"}),
]


class Transparency(E2ECase):
    def check_transparent(self, work, names, path, entry, sources, bound, black=True):
        """Entry `entry` exactly where the file's alpha is below half, and the
        opaque pixels close to their source."""
        pillow = decode_pillow(path)
        ffmpeg = decode_ffmpeg(path)
        for i, name in enumerate(names):
            alpha = alpha_of(work, name)
            indices = list(pillow[i].getdata())
            wrong = sum(1 for a, k in zip(alpha, indices) if (a < 128) != (k == entry))
            self.assertEqual(wrong, 0, "frame %d: %d pixels where entry %d and alpha disagree" % (i, wrong, entry))
            self.assertTrue(any(a < 128 for a in alpha) and any(a >= 128 for a in alpha))
            if black:
                quality = opaque_psnr(ffmpeg[i], sources[i], [a < 128 for a in alpha])
                self.assertGreaterEqual(quality, bound, "frame %d: PSNR %.1f dB over the opaque pixels" % (i, quality))

    def test_pixels_below_half_alpha_become_the_entry_and_no_others(self):
        for label, writer, writer_options in ALPHA_WRITERS:
            for options, bound in (([], MIN_PSNR_DB), (["/D"], MIN_PSNR_DB - 2)):
                with self.subTest(label, options=options):
                    work = self.scratch()
                    pictures = [on_clear_background(p, i) for i, p in enumerate(scenes(320, 200, 3))]
                    names = write_numbered(work, "BLY", pictures, writer=writer, **writer_options)
                    sources = read_back(work, names)
                    result = run(["3", "bly", "fun", "/T7"] + options, work)
                    self.assertSucceeded(result, "FUN.FLI")
                    path = os.path.join(work, "FUN.FLI")
                    self.check_transparent(work, names, path, 7, sources, bound)
                    for palette in frame_palettes(path):
                        self.assertEqual(palette[7], BLACK)

    def test_one_palette_and_reserved_entries_with_transparency(self):
        work = self.scratch()
        pictures = [on_clear_background(p, i) for i, p in enumerate(panning(3, 320, 200))]
        names = write_numbered(work, "BLY", pictures)
        result = run(["3", "bly", "fun", "/G", "/X0,240-254", "/T255", "/D"], work)
        self.assertSucceeded(result, "FUN.FLI")
        path = os.path.join(work, "FUN.FLI")
        self.assertEqual(colour_chunk_frames(path), [0])
        self.check_transparent(work, names, path, 255, read_back(work, names), MIN_PSNR_DB - 2)
        self.assertEqual(sorted(used_indices(decode_pillow(path)) & set(GAME_RESERVED)), [255])

    def test_png_alpha_and_trns_become_the_entry(self):
        # RGBA and grey + alpha carry alpha in every pixel; a palette picture
        # carries it through its tRNS chunk.
        def save_rgba(picture, path):
            picture.save(path)

        def save_grey_alpha(picture, path):
            picture.convert("LA").save(path)

        def save_palette_trns(picture, path):
            # The clear pixels take palette entry 0, which tRNS makes clear.
            clear = [a < 128 for a in picture.getchannel("A").getdata()]
            indexed = picture.convert("RGB").quantize(255).point(lambda k: k + 1)
            indexed.putdata([0 if c else k for c, k in zip(clear, indexed.getdata())])
            entries = [0, 0, 0] + picture.convert("RGB").quantize(255).getpalette()[:255 * 3]
            indexed.putpalette(entries)
            indexed.save(path, transparency=0)

        for label, writer in (("rgba", save_rgba), ("grey alpha", save_grey_alpha),
                              ("palette tRNS", save_palette_trns)):
            with self.subTest(label):
                work = self.scratch()
                pictures = [on_clear_background(p, i) for i, p in enumerate(scenes(320, 200, 2))]
                names = []
                for i, picture in enumerate(pictures):
                    name = "BLY%04d.png" % (i + 1)
                    writer(picture, os.path.join(work, name))
                    names.append(name)
                self.assertSucceeded(run(["2", "bly", "fun", "/T7"], work), "FUN.FLI")
                frames = decode_pillow(os.path.join(work, "FUN.FLI"))
                for i, name in enumerate(names):
                    with Image.open(os.path.join(work, name)) as picture:
                        alpha = list(picture.convert("RGBA").getchannel("A").getdata())
                    self.assertTrue(any(a < 128 for a in alpha) and any(a >= 128 for a in alpha))
                    indices = list(frames[i].getdata())
                    wrong = sum(1 for a, k in zip(alpha, indices) if (a < 128) != (k == 7))
                    self.assertEqual(wrong, 0, "frame %d: %d pixels where entry 7 and alpha disagree" % (i, wrong))

    def test_resampled_alpha_is_cut_at_half(self):
        # 1000 x 600, the left half clear: the frame's columns 0 to 159 exactly.
        work = self.scratch()
        picture = scene(1000, 600, 0.5)
        alpha = Image.new("L", picture.size, 255)
        alpha.paste(0, (0, 0, 500, 600))
        picture.putalpha(alpha)
        write_numbered(work, "BLY", [picture], rle=True)
        self.assertSucceeded(run(["1", "bly", "fun", "/T0"], work), "FUN.FLI")
        frame = decode_pillow(os.path.join(work, "FUN.FLI"))[0]
        clear = {(x, y) for y in range(200) for x in range(320) if frame.getpixel((x, y)) == 0}
        self.assertEqual(clear, {(x, y) for y in range(200) for x in range(160)})

    def test_with_a_palette_file_the_entry_keeps_its_colour(self):
        work = self.scratch()
        pictures = [on_clear_background(p, i) for i, p in enumerate(scenes(320, 200, 2))]
        names = write_numbered(work, "BLY", pictures)
        entries = game_palette()
        with open(os.path.join(work, "GAME.COL"), "wb") as f:
            f.write(palette_bytes(entries))
        result = run(["2", "bly", "fun", "/Pgame", "/T245"], work)
        self.assertSucceeded(result, "FUN.FLI")
        path = os.path.join(work, "FUN.FLI")
        self.check_transparent(work, names, path, 245, read_back(work, names), 0, black=False)
        for palette in frame_palettes(path):
            self.assertEqual(palette, entries)

    def test_pictures_without_alpha_have_no_transparent_pixel(self):
        # 24 bits; 16 bits from ffmpeg (no alpha bit declared, the top bit 0);
        # a 32-bit sample of another program whose descriptor declares no
        # alpha bits, though its fourth bytes hold a picture of their own.
        work = self.scratch()
        opaque = scenes(320, 200, 2)
        write_numbered(work, "RGB", opaque)
        write_numbered(work, "SIXT", opaque, writer=save_ffmpeg, pix_fmt="rgb555le")
        shutil.copy(os.path.join(SAMPLES, "tga-samples", "rgb32rle.tga"), os.path.join(work, "UNDEF0001.TGA"))
        with open(os.path.join(work, "UNDEF0001.TGA"), "rb") as f:
            self.assertEqual(f.read()[17] & 0x0F, 0)
        for prefix, count in (("rgb", 2), ("sixt", 2), ("undef", 1)):
            with self.subTest(prefix):
                result = run([str(count), prefix, "fun", "/T3"], work)
                self.assertSucceeded(result, "FUN.FLI")
                path = os.path.join(work, "FUN.FLI")
                self.assertNotIn(3, used_indices(decode_pillow(path)))
                for palette in frame_palettes(path):
                    self.assertEqual(palette[3], BLACK, "the entry stays reserved all the same")

    def test_sixteen_bit_pictures_that_declare_an_alpha_bit(self):
        # The top bit of each pixel, declared as one alpha bit: 0 is clear.
        work = self.scratch()
        rnd = random.Random(4)
        words = [rnd.randrange(65536) for _ in range(320 * 200)]
        pixels = b"".join(w.to_bytes(2, "little") for w in words)
        with open(os.path.join(work, "BLY0001.TGA"), "wb") as f:
            f.write(targa(320, 200, depth=16, descriptor=0x21, pixels=pixels))
        self.assertSucceeded(run(["1", "bly", "fun", "/T9"], work), "FUN.FLI")
        indices = list(decode_pillow(os.path.join(work, "FUN.FLI"))[0].getdata())
        self.assertEqual([k == 9 for k in indices], [w & 0x8000 == 0 for w in words])


# (options, message): each a command-line refusal with status 2.
REFUSALS = [
    (["/G", "/Pgame.col"], "/G and /P do not go together: a palette file already gives every frame one palette.\n"),
    (["/Pgame", "/g"], "/G and /P do not go together"),
    (["/X256"], "Reserved entry list error: 256 is not a palette entry (0 to 255).\n"),
    (["/X0,99999999999999999999"], "Reserved entry list error: 99999999999999999999 is not a palette entry (0 to 255).\n"),
    (["/X20-10"], "Reserved entry list error: 20-10 runs backwards.\n"),
    (["/X250-300"], "Reserved entry list error: 300 is not a palette entry (0 to 255).\n"),
    (["/Xab"], 'Reserved entry list error: "ab" is not a list of entries and ranges like 0,240-255.\n'),
    (["/X1,,2"], 'Reserved entry list error: "1,,2" is not a list'),
    (["/X1,"], 'Reserved entry list error: "1," is not a list'),
    (["/X-5"], 'Reserved entry list error: "-5" is not a list'),
    (["/X5-"], 'Reserved entry list error: "5-" is not a list'),
    (["/X1-2-3"], 'Reserved entry list error: "1-2-3" is not a list'),
    (["/X+4"], 'Reserved entry list error: "+4" is not a list'),
    (["/X0-255"], "Reserved entry list error: every palette entry is reserved, none is left for the pictures.\n"),
    (["/X0-127", "/x128-255"], "every palette entry is reserved"),
    (["/X0-254", "/T255"], "every palette entry is reserved"),
    (["/T"], "Transparent entry error: /T needs a palette entry from 0 to 255, as in /T0.\n"),
    (["/T256"], "Transparent entry error"),
    (["/Tx"], "Transparent entry error"),
    (["/T-1"], "Transparent entry error"),
    (["/T1,2"], "Transparent entry error"),
]


class Refusals(E2ECase):
    def setUp(self):
        self.work = self.scratch()
        write_numbered(self.work, "BLY", scenes(64, 40, 2))
        with open(os.path.join(self.work, "GAME.COL"), "wb") as f:
            f.write(palette_bytes(game_palette()))
        self.before = os.listdir(self.work)

    def test_bad_option_values_are_refused_before_any_work(self):
        for options, message in REFUSALS:
            with self.subTest(options=options):
                result = run(["2", "bly", "fun"] + options, self.work)
                self.assertStatus(result, 2)
                self.assertIn(message, result.out)
                self.assertNotIn("Creating Velloscope file", result.out)
                self.assertNothingLeft(self.work, self.before)

    def test_lists_in_every_accepted_form(self):
        # Lower case, repeats, a one-entry range and a list given twice add up.
        result = run(["2", "bly", "fun", "/x5,1-3,3", "/X200-200", "/t9", "/X"], self.work)
        self.assertSucceeded(result, "FUN.FLI")
        path = os.path.join(self.work, "FUN.FLI")
        self.assertEqual(sorted(used_indices(decode_pillow(path)) & {1, 2, 3, 5, 9, 200}), [])
        for palette in frame_palettes(path):
            self.assertEqual({palette[k] for k in (1, 2, 3, 5, 9, 200)}, {BLACK})


if __name__ == "__main__":
    unittest.main()
