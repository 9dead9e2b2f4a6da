"""The quality mode /Q: the picture through ffmpeg's decoder against the
source scaled by area (a floor that a spoiled quantizer falls through, and a
margin over the default run), its mean kept, every entry that can serve
used, entries that still serve kept in place, and /D, /G, /P, /X, /T with
it. Every run is also made with 1, 2, 3 and 8 workers and compared
(e2e-workers)."""
import itertools
import os
import random
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (FFMPEG, E2ECase, check_animation, decode_ffmpeg, decode_pillow, frame_chunks, frame_palettes, psnr,
                         reference, run, scene)

from PIL import Image, ImageDraw, ImageStat

COLOUR_CHUNK = 11


def photo_like(count, width=640, height=480, seed=5):
    """Smooth colours with grain, moving from frame to frame: tens of
    thousands of colours a frame, as a photograph has."""
    rng = random.Random(seed)
    frames = []
    for i in range(count):
        base = scene(width, height, 0.35 * i)
        grain = Image.frombytes("L", (width, height), bytes(rng.randrange(96, 160) for _ in range(width * height)))
        frames.append(Image.merge("RGB", [Image.blend(c, grain, 0.05) for c in base.split()]))
    return frames


def write_pngs(directory, prefix, pictures):
    for i, picture in enumerate(pictures):
        picture.save(os.path.join(directory, "%s%04d.PNG" % (prefix, i + 1)))


def mean_error(frame, source):
    """The frame's mean less the source picture's, red, green and blue:
    scaling by area keeps the mean (Pillow's box filter rounds its halves
    up, which lifts its scaled pictures by some 0.4)."""
    return [a - b for a, b in zip(ImageStat.Stat(frame.convert("RGB")).mean, ImageStat.Stat(source).mean)]


def shown(level):
    """A 6-bit level as players show it."""
    return level * 4 + level // 16


SIX_BIT_LEVELS = frozenset(shown(level) for level in range(64))


def on_six_bit_scale(value):
    """An 8-bit value at its nearest 6-bit level, a half to the even one."""
    return shown(min(range(64), key=lambda level: (abs(shown(level) - value), level % 2)))


def halfway(level):
    """The 8-bit value halfway between a level and the next."""
    return (shown(level) + shown(level + 1)) // 2


def halfway_bands():
    """Flat bands whose every component lies halfway between two levels,
    the lower level odd in half of them and even in the others, and no
    band on the level above another's: each is a flat colour of its own."""
    picture = Image.new("RGB", (320, 200))
    draw = ImageDraw.Draw(picture)
    for k, level in enumerate((0, 3, 6, 9, 12, 17, 20, 23)):
        draw.rectangle((k * 40, 0, k * 40 + 39, 199), fill=(halfway(level), halfway(32 + level), halfway(2 + level)))
    return [picture]


def editor_pages(count):
    """A text editor scrolling: light strokes, smoothed at their edges as
    text is, on the dark background (30, 31, 41), which lies halfway between
    two levels in red; most of each frame is background."""
    rng = random.Random(8)
    page = Image.new("RGB", (1280, 800 + 48 * count), (30, 31, 41))
    draw = ImageDraw.Draw(page)
    inks = [(220, 223, 228), (198, 120, 221), (152, 195, 121), (209, 154, 102), (127, 132, 142)]
    for line in range(page.height // 48):
        x = 40 + 64 * rng.randrange(4)
        for _ in range(rng.randrange(1, 6)):
            ink, length = rng.choice(inks), rng.randrange(3, 9)
            for letter in range(length):
                left = x + letter * 28
                draw.line((left + 4, line * 48 + 12, left + 4 + rng.randrange(-6, 14), line * 48 + 36), fill=ink, width=5)
            x += (length + 1) * 28
    return [page.crop((0, 48 * i, 1280, 800 + 48 * i)).resize((320, 200), Image.BOX) for i in range(count)]


def pixel_art():
    """A dark interface in flat colours, none of them on the 6-bit scale:
    panels, buttons and sprites on a background, each colour an entry."""
    colours = [(30, 31, 41), (42, 45, 58), (22, 23, 30), (54, 58, 74), (90, 99, 126), (170, 178, 201),
               (230, 121, 71), (97, 175, 239), (152, 195, 121), (198, 120, 221)]
    rng = random.Random(4)
    picture = Image.new("RGB", (320, 200), colours[0])
    draw = ImageDraw.Draw(picture)
    for _ in range(40):
        x, y = rng.randrange(300), rng.randrange(190)
        draw.rectangle((x, y, x + rng.randrange(4, 60), y + rng.randrange(3, 30)), fill=rng.choice(colours[1:]))
    return [picture, picture.transpose(Image.FLIP_LEFT_RIGHT)]


def few_colours():
    """Twelve colours in blocks, none of them on the 6-bit scale but by chance."""
    rng = random.Random(3)
    small = Image.new("RGB", (4, 3))
    small.putdata([(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(12)])
    return [small.resize((320, 200), Image.NEAREST)]


def close_gradient():
    """256 colours a step apart in blue, so that four or five share each
    6-bit level, in blocks; and the same blocks turned about in a second
    frame, so that one palette for both is the same 256."""
    picture = Image.new("RGB", (320, 200), (80, 40, 0))
    draw = ImageDraw.Draw(picture)
    for k in range(256):
        x, y = (k % 16) * 20, (k // 16) * 12
        draw.rectangle((x, y, x + 19, y + 11), fill=(80 + k // 4, 40 + k // 2, k))
    return [picture, picture.transpose(Image.ROTATE_180)]


def average_psnr(path, pictures):
    frames = decode_ffmpeg(path)
    return sum(psnr(f, reference(p)) for f, p in zip(frames, pictures)) / len(pictures)


class QualityMode(E2ECase):
    def make(self, pictures, options, prefix="SEQ"):
        work = self.scratch()
        write_pngs(work, prefix, pictures)
        name = "OUT.FLC" if any(o.startswith("/F") for o in options) else "OUT.FLI"
        result = run([str(len(pictures)), prefix.lower(), "out"] + options, work)
        self.assertSucceeded(result, name)
        return work, os.path.join(work, name)

    def test_pictures_of_no_more_colours_than_entries_come_through_an_flc_exactly(self):
        # An FLC's palette holds 8 bits a channel: each colour is an entry
        # as it is, however close to the others; an FLI puts each on the
        # 6-bit scale. The third case is an FLC of /Q itself (256 colours a
        # frame, its palette changing from frame to frame) compiled again.
        work = self.scratch()
        done = subprocess.run([FFMPEG, "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x200:r=14:d=3",
                               os.path.join(work, "card.mp4")], capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertSucceeded(run(["card.mp4", "orig", "/F320x200", "/Q"], work), "ORIG.FLC")
        card = os.path.join(work, "ORIG.FLC")
        card_frames = decode_ffmpeg(card)
        cases = [("few colours", few_colours(), ["/Q", "/G"]),
                 ("256 close colours", close_gradient(), ["/Q", "/G"]),
                 ("an FLC of /Q again", None, ["/Q"])]
        for name, pictures, modes in cases:
            for mode, flc in itertools.product(modes, (True, False)):
                options = [mode] + (["/F320x200"] if flc else [])
                with self.subTest(pictures=name, options=options):
                    if pictures is None:
                        out = self.scratch()
                        name_out = "AGAIN.FLC" if flc else "AGAIN.FLI"
                        self.assertSucceeded(run([card, "again"] + options, out), name_out)
                        path, sources = os.path.join(out, name_out), card_frames
                    else:
                        _, path = self.make(pictures, options, prefix="FEW")
                        sources = pictures
                    frames = decode_ffmpeg(path)
                    self.assertGreaterEqual(len(frames), len(sources))
                    for i, (frame, source) in enumerate(zip(frames, sources)):
                        if flc:
                            if frame.tobytes() != source.tobytes():
                                worst = max(abs(a - b) for a, b in zip(frame.tobytes(), source.tobytes()))
                                self.fail("frame %d: off by up to %d" % (i, worst))
                            continue
                        # At a level of the 6-bit scale, the nearest (either
                        # one where a value lies halfway), or, for a colour
                        # of a still part that keeps its entry, the level
                        # next to it.
                        slack = 2 if pictures is not None else 6
                        for a, b in zip(frame.tobytes(), source.tobytes()):
                            if a not in SIX_BIT_LEVELS or abs(a - b) > slack:
                                self.fail("frame %d: %d for %d" % (i, a, b))
                    if flc and pictures is not None and len(pictures) == 1:
                        # Pillow, reading the first frame's palette, agrees.
                        self.assertEqual(decode_pillow(path)[0].convert("RGB").tobytes(), frames[0].tobytes())

    def test_quality_floor_mean_and_margin_over_the_default(self):
        pictures = photo_like(3)
        # Floors a little under what the quantizer reaches on these frames
        # (31.2 and 28.8 dB); the default run reaches 29.7.
        for options, floor, margin in ((["/Q"], 30.7, 1.2), (["/Q", "/D"], 28.3, -1.2)):
            with self.subTest(options=options):
                _, default = self.make(pictures, [])
                _, quality = self.make(pictures, options)
                check_animation(self, quality, pictures, floor)
                self.assertGreaterEqual(average_psnr(quality, pictures), average_psnr(default, pictures) + margin)
                for i, frame in enumerate(decode_ffmpeg(quality)[:3]):
                    for c, error in enumerate(mean_error(frame, pictures[i])):
                        self.assertLess(abs(error), 0.5, "frame %d component %d: mean error %.2f" % (i, c, error))

    def test_a_gradient_takes_every_entry_and_few_colours_come_out_exact(self):
        # A ramp of 600 greens and reds: every one of the 256 entries serves.
        ramp = Image.new("RGB", (600, 200))
        ramp.putdata([(x * 255 // 599, 255 - x * 255 // 599, (x * 97) % 256) for y in range(200) for x in range(600)])
        _, path = self.make([ramp, ramp], ["/Q"])
        self.assertEqual(len(set(decode_pillow(path)[0].getdata())), 256)
        # Nine colours on the 6-bit scale in blocks: each is an entry of its
        # own, so the frame is the picture exactly.
        blocks = Image.new("RGB", (320, 200))
        draw = ImageDraw.Draw(blocks)
        colours = [(v * 4 + v // 16, (63 - v) * 4 + (63 - v) // 16, 130) for v in range(0, 63, 7)]
        for k, colour in enumerate(colours):
            draw.rectangle((k * 35, 0, k * 35 + 34, 199), fill=colour)
        _, path = self.make([blocks], ["/Q"], prefix="BLK")
        self.assertEqual(decode_ffmpeg(path)[0].tobytes(), blocks.tobytes())

    def test_halfway_colours_do_not_all_go_down(self):
        # Halfway between two levels either level costs the same, but a
        # flat colour always put on the lower one darkens the frame by two
        # levels; a background that its text's edges lie above goes to the
        # level those edges take, as on the 6-bit scale.
        cases = [("halfway bands", halfway_bands(), False), ("editor", editor_pages(3), True)]
        for (name, pictures, against_scale), options in itertools.product(cases, (["/Q"], ["/G"])):
            with self.subTest(pictures=name, options=options):
                _, path = self.make(pictures, options)
                for i, (frame, source) in enumerate(zip(decode_ffmpeg(path), pictures)):
                    scale = mean_error(source.point(on_six_bit_scale), source) if against_scale else [0, 0, 0]
                    for c, (error, floor) in enumerate(zip(mean_error(frame, source), scale)):
                        self.assertLess(abs(error - floor), 0.5, "frame %d component %d: mean error %.2f, the "
                                        "6-bit scale's %.2f" % (i, c, error, floor))

    def test_pictures_of_entries_alone_come_through_dithering_unchanged(self):
        # Every colour is an entry: each pixel is shown as nearly as the
        # 6-bit scale can, and /D has nothing to spread; carried on, each
        # colour's own rounding built up over the flat areas until pixels
        # flipped to other entries. A gradient still dithers.
        cases = (("pixel art", pixel_art()), ("halfway bands", halfway_bands()))
        for (name, pictures), options in itertools.product(cases, (["/Q"], ["/G"])):
            with self.subTest(pictures=name, options=options):
                _, plain = self.make(pictures, options)
                _, dithered = self.make(pictures, options + ["/D"])
                for i, (a, b) in enumerate(zip(decode_pillow(dithered), decode_pillow(plain))):
                    moved = sum(x != y for x, y in zip(a.getdata(), b.getdata()))
                    self.assertEqual(moved, 0, "frame %d: %d pixels dithered to other entries" % (i, moved))
                for i, (frame, source) in enumerate(zip(decode_ffmpeg(dithered), pictures)):
                    self.assertTrue(frame.tobytes() == source.point(on_six_bit_scale).tobytes(), "frame %d" % i)
        ramp = Image.new("RGB", (640, 400))
        ramp.putdata([(40 + x * 150 // 640, 60 + y * 120 // 400, 128 + (x + y) * 90 // 1040)
                      for y in range(400) for x in range(640)])
        _, plain = self.make([ramp], ["/Q"], prefix="RMP")
        _, dithered = self.make([ramp], ["/Q", "/D"], prefix="RMP")
        changed = sum(a != b for a, b in zip(decode_pillow(plain)[0].getdata(), decode_pillow(dithered)[0].getdata()))
        self.assertGreater(changed, 320 * 200 // 10)

    def test_a_still_area_keeps_its_dither_while_a_moving_gradient_dithers(self):
        # A smooth background, dithered, under a ball that moves: from the
        # second frame on every pixel the ball never covers shows what it
        # showed in the first, entry and colour; the ball's own pixels and
        # a gradient that moves are dithered afresh.
        background = scene(320, 200, 0.2)
        frames = []
        for i in range(6):
            frame = background.copy()
            ImageDraw.Draw(frame).ellipse((20 + 40 * i, 70, 60 + 40 * i, 110), fill=(250, 30, 60))
            frames.append(frame)
        covered = set()
        for frame in frames:
            covered.update(i for i, (a, b) in enumerate(zip(frame.getdata(), background.getdata())) if a != b)
        for output in ([], ["/F320x200"]):
            with self.subTest(output=output):
                _, plain = self.make(frames, ["/Q"] + output)
                _, dithered = self.make(frames, ["/Q", "/D"] + output)
                indexes = [list(f.getdata()) for f in decode_pillow(dithered)]
                colours = [list(f.getdata()) for f in decode_ffmpeg(dithered)]
                still = [i for i in range(320 * 200) if i not in covered]
                for k in range(1, len(frames)):
                    moved = sum(indexes[k][i] != indexes[0][i] or colours[k][i] != colours[0][i] for i in still)
                    self.assertEqual(moved, 0, "frame %d: %d still pixels changed" % (k, moved))
                undithered = list(decode_pillow(plain)[0].getdata())
                self.assertGreater(sum(indexes[0][i] != undithered[i] for i in still), len(still) // 10)
        ramps = []
        for i in range(4):
            ramp = Image.new("RGB", (320, 200))
            ramp.putdata([((x + 7 * i) * 255 // 360, y * 255 // 199, 255 - (x + y) * 255 // 560)
                          for y in range(200) for x in range(320)])
            ramps.append(ramp)
        _, plain = self.make(ramps, ["/Q"], prefix="RMP")
        _, dithered = self.make(ramps, ["/Q", "/D"], prefix="RMP")
        for k, (a, b) in enumerate(zip(decode_pillow(plain), decode_pillow(dithered))):
            changed = sum(x != y for x, y in zip(a.getdata(), b.getdata()))
            self.assertGreater(changed, 320 * 200 // 10, "frame %d" % k)

    def test_entries_that_still_serve_keep_their_places(self):
        # A still background with a square that moves: the background's
        # colours keep their entries, so later frames rewrite few entries.
        background = scene(320, 200, 0.2)
        frames = []
        for i in range(4):
            frame = background.copy()
            ImageDraw.Draw(frame).rectangle((20 + 30 * i, 60, 80 + 30 * i, 120), fill=(250, 20, 200))
            frames.append(frame)
        _, path = self.make(frames, ["/Q"])
        palettes = frame_palettes(path)
        for i in range(1, 4):
            moved = sum(a != b for a, b in zip(palettes[i - 1], palettes[i]))
            self.assertLess(moved, 110, "frame %d rewrote %d entries" % (i, moved))
        # The same picture twice: the second frame has no colour chunk.
        _, path = self.make([background, background], ["/Q"], prefix="TWO")
        self.assertNotIn(COLOUR_CHUNK, [kind for kind, _ in frame_chunks(path)[1]])

    def test_with_the_palette_options(self):
        pictures = photo_like(2, 400, 300)
        ramp = bytes(v for i in range(256) for v in (i // 4, (i * 7) % 64, 63 - i // 4))
        clear = []
        for p in pictures:
            rgba = p.convert("RGBA")
            rgba.putalpha(Image.linear_gradient("L").resize(p.size))   # the top half transparent
            clear.append(rgba)
        # The floors a little under what each reaches: the ramp palette fits
        # these colours badly, one palette for two frames less well than
        # one each.
        cases = [
            (["/Q", "/X0,240-255"], pictures, 30.0),
            (["/Q", "/T0"], clear, None),
            (["/Q", "/Pramp"], pictures, 15.0),
            (["/Q", "/G"], pictures, 29.0),
            (["/Q", "/G", "/D", "/X250-255"], pictures, 27.0),
        ]
        for options, sources, floor in cases:
            with self.subTest(options=options):
                work = self.scratch()
                with open(os.path.join(work, "RAMP.COL"), "wb") as f:
                    f.write(ramp)
                write_pngs(work, "SEQ", sources)
                result = run(["2", "seq", "out"] + options, work)
                self.assertSucceeded(result, "OUT.FLI")
                path = os.path.join(work, "OUT.FLI")
                frames = decode_pillow(path)
                palettes = frame_palettes(path)
                used = set()
                for frame in frames:
                    used.update(frame.getdata())
                if "/X0,240-255" in options:
                    self.assertFalse(used & ({0} | set(range(240, 256))))
                    self.assertTrue(all(p[i] == (0, 0, 0) for p in palettes for i in [0] + list(range(240, 256))))
                if "/T0" in options:
                    for frame, source in zip(frames, sources):
                        alpha = source.resize((320, 200), Image.BOX).getchannel("A").getdata()
                        for index, a in zip(frame.getdata(), alpha):
                            if a < 120 or a > 136:   # clear of the cut, whatever the scaling's rounding
                                self.assertEqual(index == 0, a < 128)
                if "/Pramp" in options:
                    wanted = [tuple(ramp[3 * i:3 * i + 3]) for i in range(256)]
                    self.assertTrue(all(p == wanted for p in palettes))
                if "/G" in options:
                    self.assertEqual([i for i, chunks in enumerate(frame_chunks(path))
                                      for kind, _ in chunks if kind == COLOUR_CHUNK], [0])
                    self.assertFalse(used & set(range(250, 256)) if "/X250-255" in options else False)
                if floor:
                    check_animation(self, path, sources, floor)


if __name__ == "__main__":
    unittest.main()
