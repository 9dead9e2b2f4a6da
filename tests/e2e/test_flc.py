"""FLC animations (/F) through the binary: every size from 2 x 1 to
4096 x 16 from pictures larger and smaller than the frame, decoded by Pillow
(the indices of every frame; its palette only on frame 1, since Pillow 9
ignores later colour chunks) and by ffmpeg (every frame, the ring frame
included, against the indices and the palette in force the file holds);
the layout read from the bytes; the options; the refusals."""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (E2ECase, FFMPEG, decode_ffmpeg, decode_pillow, mse, noise_picture, palettes_of_chunks, psnr,
                         read_back, reference, require_tool, run, scenes, write_numbered)
from e2e_support import WINDOWS, posix_only, zorvex_command

import subprocess

from PIL import Image

COLOUR_256 = 4
WORD_DELTA = 7
BYTE_RUN = 15


class FlcLayout:
    """The header and every frame's chunks of an FLC file, read as bytes."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.length = len(data)
        (self.size, self.magic, self.frames, self.width, self.height, self.depth, self.flags,
         self.speed) = struct.unpack_from("<IHHHHHHI", data, 0)
        self.aspect = struct.unpack_from("<HH", data, 38)
        self.oframe1, self.oframe2 = struct.unpack_from("<II", data, 80)
        self.offsets, self.chunks = [], []
        offset = 128
        while offset + 16 <= len(data):
            size, magic, count = struct.unpack_from("<IHH", data, offset)
            if magic != 0xF1FA:
                raise AssertionError("no frame chunk at offset %d" % offset)
            chunks, at = [], offset + 16
            for _ in range(count):
                chunk_size, chunk_type = struct.unpack_from("<IH", data, at)
                chunks.append((chunk_type, data[at + 6:at + chunk_size]))
                at += chunk_size
            if at != offset + size:
                raise AssertionError("the chunks of the frame at %d do not fill it" % offset)
            self.offsets.append(offset)
            self.chunks.append(chunks)
            offset += size
        if offset != len(data):
            raise AssertionError("frames end at %d, the file at %d" % (offset, len(data)))

    def palettes(self):
        """The 8-bit palette in force at every frame, from the colour chunks."""
        return palettes_of_chunks(self.chunks, COLOUR_256)

    def row_packet_counts(self):
        """Every row's packet count in every pixel chunk, as a player reads it."""
        counts = []
        for chunks in self.chunks:
            for kind, data in chunks:
                if kind == WORD_DELTA:
                    counts.extend(word_delta_counts(data))
                elif kind == BYTE_RUN:
                    counts.extend(byte_run_counts(data, self.width, self.height))
        return counts


def word_delta_counts(data):
    rows, = struct.unpack_from("<H", data, 0)
    at, counts = 2, []
    for _ in range(rows):
        word, = struct.unpack_from("<H", data, at)
        at += 2
        while word & 0xC000 == 0xC000:
            word, = struct.unpack_from("<H", data, at)
            at += 2
        counts.append(word)
        for _ in range(word):
            n = struct.unpack_from("<b", data, at + 1)[0]
            at += 2 + (2 * n if n > 0 else 2)
    return counts


def byte_run_counts(data, width, height):
    at, counts = 0, []
    for _ in range(height):
        counts.append(data[at])
        at, x = at + 1, 0
        while x < width:
            n = struct.unpack_from("<b", data, at)[0]
            at += 1 + (1 if n > 0 else -n)
            x += abs(n)
    return counts


# ffmpeg's format detection takes no FLC whose delay is above 2,000 ms;
# told the format, it reads every delay.
FFMPEG_DETECTED_DELAY = 2000
# One player reads a row's packet count through a signed byte.
MAX_ROW_PACKETS = 127
# What 8-bit entries gain over the 6-bit grid on a gradient, at least.
MARGIN_DB = 0.05


def decode_ffmpeg_at(path, width, height, delay=71):
    require_tool(FFMPEG)
    told = ["-f", "flic"] if delay > FFMPEG_DETECTED_DELAY else []
    done = subprocess.run([FFMPEG, "-v", "error"] + told + ["-i", path, "-fps_mode", "passthrough", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"], capture_output=True)
    if done.returncode != 0 or done.stderr.strip():
        raise AssertionError("ffmpeg cannot decode %s: %s" % (path, done.stderr.decode("latin-1")))
    frame = width * height * 3
    if len(done.stdout) % frame:
        raise AssertionError("ffmpeg gave %d bytes, not whole %dx%d frames" % (len(done.stdout), width, height))
    return [done.stdout[i:i + frame] for i in range(0, len(done.stdout), frame)]


def coloured(indices, palette):
    table = [bytes(entry) for entry in palette]
    return b"".join(table[i] for i in indices.getdata())


def reference_at(picture, width, height):
    rgb = picture.convert("RGB")
    shrinking = rgb.width >= width and rgb.height >= height
    return rgb.resize((width, height), Image.BOX if shrinking else Image.BILINEAR)


def check_flc(case, path, sources, width, height, delay=71, min_psnr=None):
    """The file holds the sources at width x height: its header, one
    byte-run first frame and word deltas or byte-runs after it; Pillow's indices of every
    frame coloured by the palette the file holds at that frame are ffmpeg's
    frames, the ring frame is frame 1 again, and each frame is close to its
    source resampled. Returns Pillow's frames and the palettes."""
    count = len(sources)
    layout = FlcLayout(path)
    case.assertEqual((layout.size, layout.magic, layout.frames, layout.width, layout.height, layout.depth,
                      layout.flags, layout.speed, layout.aspect),
                     (layout.length, 0xAF12, count, width, height, 8, 3, delay, (1, 1)))
    case.assertEqual(len(layout.chunks), count + 1, "the ring frame follows the last picture")
    case.assertEqual((layout.oframe1, layout.oframe2), (128, layout.offsets[1]))
    case.assertEqual([kind for kind, _ in layout.chunks[0]], [COLOUR_256, BYTE_RUN])
    for i, chunks in enumerate(layout.chunks[1:], 1):
        kinds = [kind for kind, _ in chunks]
        case.assertIn(kinds, ([WORD_DELTA], [COLOUR_256, WORD_DELTA], [BYTE_RUN], [COLOUR_256, BYTE_RUN]),
                      "frame %d" % i)
    case.assertLessEqual(max(layout.row_packet_counts()), MAX_ROW_PACKETS,
                         "a row's packet count is read through a signed byte")
    palettes = layout.palettes()

    pillow = decode_pillow(path)
    case.assertEqual(len(pillow), count)
    first_palette = pillow[0].getpalette()[:768]
    case.assertEqual(bytes(first_palette), b"".join(bytes(e) for e in palettes[0]),
                     "Pillow's palette of frame 1 is the file's, byte for byte")
    ffmpeg = decode_ffmpeg_at(path, width, height, delay)
    case.assertEqual(len(ffmpeg), count + 1, "ffmpeg decodes the ring frame as one frame more")
    for i in range(count + 1):
        indices = pillow[i % count]
        case.assertEqual(ffmpeg[i], coloured(indices, palettes[i]),
                         "frame %d: ffmpeg's colours are not the file's indices in its palette" % i)
    if min_psnr is not None:
        wanted = [reference_at(s, width, height) for s in sources]
        for i in range(count):
            frame = Image.frombytes("RGB", (width, height), ffmpeg[i])
            quality = psnr(frame, wanted[i])
            case.assertGreaterEqual(quality, min_psnr, "frame %d: PSNR %.1f dB" % (i, quality))
            for j, other in enumerate(wanted):
                if j != i:
                    case.assertLess(mse(frame, wanted[i]), mse(frame, other),
                                    "frame %d looks more like picture %d" % (i, j))
    return pillow, palettes


class Sizes(E2ECase):
    def test_every_size_from_pictures_larger_and_smaller(self):
        cases = [((2, 1), (64, 40), None), ((320, 200), (400, 300), 27.0), ((640, 480), (400, 300), 27.0),
                 ((640, 480), (800, 600), 27.0), ((1024, 768), (640, 480), 27.0), ((4096, 16), (400, 300), None),
                 ((100, 300), (1920, 1080), 25.0)]
        for (w, h), (pw, ph), bound in cases:
            with self.subTest(frame="%dx%d" % (w, h), pictures="%dx%d" % (pw, ph)):
                work = self.scratch()
                names = write_numbered(work, "BLY", scenes(pw, ph, 3), top_down=bool(pw % 3))
                result = run(["3", "bly", "fun", "/F%dx%d" % (w, h)], work)
                self.assertSucceeded(result, "FUN.FLC")
                self.assertEqual(result.err, "", "/F is an option, with text of its own")
                self.assertIn("\nCreating Velloscope file: FUN.FLC", result.out)
                check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), w, h, min_psnr=bound)
                self.assertEqual(sorted(os.listdir(work)), sorted(names + ["FUN.FLC"]))

    def test_f_alone_is_320_by_200_and_the_name_keeps_an_extension(self):
        work = self.scratch()
        names = write_numbered(work, "BLY", scenes(320, 240, 2))
        for out, made in (("fun", "FUN.FLC"), ("clip.ani", "CLIP.ANI")):
            result = run(["2", "bly", out, "/f"], work)
            self.assertSucceeded(result, made)
            check_flc(self, os.path.join(work, made), read_back(work, names), 320, 200, min_psnr=27.0)


class SameAsFli(E2ECase):
    def test_flc_at_320_by_200_has_the_fli_pixels_index_for_index(self):
        """The same pictures through the same stages: only the file differs,
        and the palette entries are the FLI's widened to 8 bits. (/G and /Q
        choose their entries with the 8 bits an FLC holds: QuantizedEntries.)"""
        for options in ([], ["/D"], ["/X0,240-255", "/D"]):
            with self.subTest(options=options):
                work = self.scratch()
                names = write_numbered(work, "BLY", scenes(400, 300, 4))
                self.assertSucceeded(run(["4", "bly", "fun"] + options, work), "FUN.FLI")
                self.assertSucceeded(run(["4", "bly", "fun", "/F320x200"] + options, work), "FUN.FLC")
                fli = decode_pillow(os.path.join(work, "FUN.FLI"))
                flc, palettes = check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), 320, 200)
                for i, (a, b) in enumerate(zip(fli, flc)):
                    self.assertEqual(a.tobytes(), b.tobytes(), "frame %d" % i)
                six = fli[0].getpalette()[:768]   # Pillow's FLI palette: 6-bit values << 2
                self.assertEqual(bytes(flc[0].getpalette()[:768]),
                                 bytes(v | (v >> 6) for v in six), "(v << 2) | (v >> 4) of the FLI's entries")


def gradient(count, width=400, height=300):
    """A smooth gradient moving from frame to frame: more colours than a
    palette holds, each close to the next."""
    frames = []
    for i in range(count):
        picture = Image.new("RGB", (width, height))
        picture.putdata([((x * 255 // (width - 1) + 9 * i) % 256, y * 255 // (height - 1), (x + y + 5 * i) % 256 // 2)
                         for y in range(height) for x in range(width)])
        frames.append(picture)
    return frames


class QuantizedEntries(E2ECase):
    """/Q and /G choose the entries of an FLC with all 8 bits, and the file
    carries them as chosen."""

    def test_colours_apart_only_in_their_low_bits_come_out_exact(self):
        _, colours = game_palette8()
        colours = colours + [(0, 0, 0), (255, 255, 255), (3, 129, 254)]
        picture, _ = stripes(colours)
        # (/G's table holds the colours of a 6-bit cell as their mean: its
        # entries have 8 bits, but two such colours become one.)
        for options in (["/Q"], ["/Q", "/D"], ["/Q", "/X0-15"], ["/Q", "/J3"]):
            with self.subTest(options=options):
                work = self.scratch()
                names = write_numbered(work, "BLY", [picture, picture])
                self.assertSucceeded(run(["2", "bly", "fun", "/F480x300"] + options, work), "FUN.FLC")
                path = os.path.join(work, "FUN.FLC")
                pillow, palettes = check_flc(self, path, read_back(work, names), 480, 300)
                for palette in palettes:
                    self.assertTrue(set(colours) <= {tuple(e) for e in palette}, "every colour an entry, exactly")
                for frame in decode_ffmpeg_at(path, 480, 300):
                    self.assertEqual(frame, picture.tobytes(), "every pixel exact")

    def test_a_gradient_is_at_least_as_good_as_on_the_6_bit_grid(self):
        """The FLI's entries are on the 6-bit grid; the FLC's, with 8 bits,
        gain on a gradient (same frame size, same stages otherwise)."""
        pictures = gradient(3)
        work = self.scratch()
        names = write_numbered(work, "BLY", pictures)
        for options in (["/Q"], ["/G"]):
            with self.subTest(options=options):
                self.assertSucceeded(run(["3", "bly", "fun"] + options, work), "FUN.FLI")
                self.assertSucceeded(run(["3", "bly", "fun", "/F"] + options, work), "FUN.FLC")
                check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), 320, 200)
                fli = decode_ffmpeg(os.path.join(work, "FUN.FLI"))
                flc = [Image.frombytes("RGB", (320, 200), f) for f in decode_ffmpeg_at(os.path.join(work, "FUN.FLC"),
                                                                                        320, 200)]
                sources = [reference(p) for p in pictures]
                six = sum(psnr(f, s) for f, s in zip(fli, sources)) / 3
                eight = sum(psnr(f, s) for f, s in zip(flc, sources)) / 3
                print("%s: FLI %.2f dB, FLC %.2f dB" % (" ".join(options), six, eight))
                self.assertGreaterEqual(eight, six + MARGIN_DB)


class Options(E2ECase):
    def test_delay_goes_into_the_header_as_it_stands(self):
        work = self.scratch()
        names = write_numbered(work, "BLY", scenes(320, 200, 2))
        for options, delay, said in (([], 71, None), (["/S100"], 100, "Frame delay 100 ms, 10.0 frames a second"),
                                     (["/S1"], 1, "Frame delay 1 ms, 1000.0 frames a second"),
                                     (["/S65535"], 65535, "Frame delay 65535 ms, 0.015 frames a second")):
            with self.subTest(options=options):
                result = run(["2", "bly", "fun", "/F64x40"] + options, work)
                self.assertSucceeded(result, "FUN.FLC")
                if said:
                    self.assertIn(said + "\n", result.out)
                else:
                    self.assertNotIn("Frame delay", result.out)
                check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), 64, 40, delay=delay)

    def test_every_option_with_f(self):
        for options in (["/D"], ["/G"], ["/X0,240-255"], ["/G", "/X16-31", "/D"], ["/J1"], ["/J3", "/D"]):
            with self.subTest(options=options):
                # One palette for four different scenes costs a few dB more.
                bound = 20.0 if "/G" in options else 26.0
                work = self.scratch()
                names = write_numbered(work, "BLY", scenes(400, 300, 4))
                result = run(["4", "bly", "fun", "/F640x480"] + options, work)
                self.assertSucceeded(result, "FUN.FLC")
                pillow, palettes = check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), 640,
                                             480, min_psnr=bound)
                if "/X0,240-255" in options:
                    used = set()
                    for frame in pillow:
                        used.update(frame.getdata())
                    self.assertFalse(used & ({0} | set(range(240, 256))), "reserved entries used")
                if "/G" in options:
                    self.assertEqual(len({tuple(p) for p in palettes}), 1, "one palette for every frame")

    def test_transparent_pixels_take_the_transparent_entry(self):
        """Pictures clear above their middle: those pixels, and no others,
        become entry 5 (/T5), with the palette chosen and with /D."""
        work = self.scratch()
        pictures = []
        for picture in scenes(400, 300, 2, alpha=True):
            alpha = Image.new("L", (400, 300), 255)
            alpha.paste(0, (0, 0, 400, 150))
            picture.putalpha(alpha)
            pictures.append(picture)
        for i, picture in enumerate(pictures):
            picture.save(os.path.join(work, "BLY%04d.PNG" % (i + 1)))
        for options in (["/T5"], ["/T5", "/D"]):
            with self.subTest(options=options):
                self.assertSucceeded(run(["2", "bly", "fun", "/F640x480"] + options, work), "FUN.FLC")
                for frame in decode_pillow(os.path.join(work, "FUN.FLC")):
                    rows = frame.tobytes()
                    self.assertEqual(set(rows[:640 * 239]), {5}, "the clear half")
                    self.assertNotIn(5, set(rows[640 * 241:]), "the opaque half")

    def test_worker_counts_give_the_same_file(self):
        work = self.scratch()
        write_numbered(work, "BLY", scenes(640, 480, 6))
        files = {}
        for options in (["/J1"], ["/J2"], ["/J5"], ["/J1", "/D"], ["/J4", "/D"]):
            result = run(["6", "bly", "fun", "/F640x480"] + options, work)
            self.assertSucceeded(result, "FUN.FLC")
            with open(os.path.join(work, "FUN.FLC"), "rb") as f:
                files[" ".join(options)] = f.read()
        self.assertEqual(files["/J1"], files["/J2"])
        self.assertEqual(files["/J1"], files["/J5"])
        self.assertEqual(files["/J1 /D"], files["/J4 /D"])
        self.assertNotEqual(files["/J1"], files["/J1 /D"])


def game_palette8():
    """An 8-bit game palette: pairs of entries that differ only in their low
    two bits (10 and 11, 12 and 13, ...), which a 6-bit palette could not
    tell apart, among colours far from them."""
    entries = [(255 - i, (i * 37) % 256, (i * 91) % 256) for i in range(256)]
    pairs = [((100, 100, 100), (101, 100, 100)), ((200, 50, 3), (200, 50, 2)), ((17, 230, 129), (19, 231, 130))]
    for k, (a, b) in enumerate(pairs):
        entries[10 + 2 * k], entries[11 + 2 * k] = a, b
    return entries, [c for pair in pairs for c in pair]


def stripes(colours, width=480, height=300, alpha=None):
    """Flat vertical stripes of the colours; with alpha, the last stripe clear."""
    picture = Image.new("RGBA" if alpha else "RGB", (width, height))
    step = width // len(colours)
    for k, c in enumerate(colours):
        fill = c + ((0,) if alpha and k == len(colours) - 1 else (255,)) if alpha else c
        picture.paste(fill, (k * step, 0, (k + 1) * step, height))
    return picture, [k * step + step // 2 for k in range(len(colours))]


def centres(frame, xs, scale, y):
    return [frame.getpixel((int(x * scale), y)) for x in xs]


class EightBitPalettes(E2ECase):
    def test_the_files_values_are_carried_byte_for_byte(self):
        from test_palettes import act, gimp, jasc, pillow_png, raw, riff
        entries, _ = game_palette8()
        wanted = b"".join(bytes(e) for e in entries)
        files = [("GAME.ACT", act(entries, 256)), ("GAME.PAL", raw(entries)), ("GAME.JSC", jasc(entries)),
                 ("GAME.GPL", gimp(entries)), ("GAME.RIF", riff(entries)), ("GAME.PNG", pillow_png(entries))]
        work = self.scratch()
        names = write_numbered(work, "BLY", scenes(400, 300, 3))
        for name, data in files:
            with self.subTest(name):
                with open(os.path.join(work, name), "wb") as f:
                    f.write(data)
                result = run(["3", "bly", "fun", "/F640x480", "/P" + name], work)
                self.assertSucceeded(result, "FUN.FLC")
                pillow, palettes = check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), 640, 480)
                for i, palette in enumerate(palettes):
                    self.assertEqual(b"".join(bytes(e) for e in palette), wanted, "palette of frame %d" % i)

    def test_a_6_bit_file_is_widened(self):
        work = self.scratch()
        names = write_numbered(work, "BLY", scenes(400, 300, 2))
        six = [((i * 5) % 64, (i * 3) % 64, 63 - i % 64) for i in range(256)]
        with open(os.path.join(work, "GAME.COL"), "wb") as f:
            f.write(b"".join(bytes(e) for e in six))
        self.assertSucceeded(run(["2", "bly", "fun", "/F", "/Pgame"], work), "FUN.FLC")
        _, palettes = check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), 320, 200)
        self.assertEqual(palettes[0], [tuple((v << 2) | (v >> 4) for v in e) for e in six])
        self.assertEqual(palettes[0][0][2], 255, "63 becomes 255")

    def test_entries_that_differ_in_their_low_bits_are_two_colours(self):
        from test_palettes import act
        entries, pair_colours = game_palette8()
        work = self.scratch()
        with open(os.path.join(work, "GAME.ACT"), "wb") as f:
            f.write(act(entries, 256))
        picture, xs = stripes(pair_colours)
        picture.save(os.path.join(work, "BLY0001.PNG"))
        for options, expected in (([], list(range(10, 16))),
                                  # Reserved: the other of the pair is the nearest left.
                                  (["/X10,13"], [11, 11, 12, 12, 14, 15])):
            with self.subTest(options=options):
                result = run(["1", "bly", "fun", "/F640x400", "/Pgame.act"] + options, work)
                self.assertSucceeded(result, "FUN.FLC")
                frame = decode_pillow(os.path.join(work, "FUN.FLC"))[0]
                self.assertEqual(centres(frame, xs, 640 / 480, 200), expected)

    def test_the_transparent_entry_takes_only_clear_pixels(self):
        from test_palettes import act
        entries, pair_colours = game_palette8()
        work = self.scratch()
        with open(os.path.join(work, "GAME.ACT"), "wb") as f:
            f.write(act(entries, 256))
        # The stripe of entry 10's own colour is opaque; the last one is clear.
        picture, xs = stripes(pair_colours, alpha=True)
        picture.save(os.path.join(work, "BLY0001.PNG"))
        result = run(["1", "bly", "fun", "/F640x400", "/Pgame.act", "/T10"], work)
        self.assertSucceeded(result, "FUN.FLC")
        frame = decode_pillow(os.path.join(work, "FUN.FLC"))[0]
        self.assertEqual(centres(frame, xs, 640 / 480, 200), [11, 11, 12, 13, 14, 10])
        clear = [i % 640 for i, v in enumerate(frame.getdata()) if v == 10]
        self.assertGreaterEqual(min(clear), 640 * 5 // 6 - 1, "entry 10 holds the clear stripe only")
        self.assertEqual(len(clear) % 400, 0)


# Allegro 4's player, built beside the program (tests/support/allegro_frames.cpp).
ALLEGRO_FRAMES = os.path.join(os.path.dirname(os.environ.get("ZORVEX_BINARY", "")), "tests", "allegro_frames")
XVFB_RUN = "/usr/bin/xvfb-run"


def play_allegro(path, width, height, frames):
    """What Allegro 4's player shows for `frames` frames, looping: (indices,
    6-bit palette) each."""
    require_tool(ALLEGRO_FRAMES)
    require_tool(XVFB_RUN)
    done = subprocess.run([XVFB_RUN, "-a", ALLEGRO_FRAMES, path, str(frames)], capture_output=True, timeout=120)
    if done.returncode != 0:
        raise AssertionError("Allegro's player fails on %s: %s" % (path, done.stderr.decode("latin-1")))
    size = width * height + 768
    if len(done.stdout) != frames * size:
        raise AssertionError("Allegro's player gave %d bytes, not %d frames" % (len(done.stdout), frames))
    return [(done.stdout[i:i + width * height], done.stdout[i + width * height:i + size])
            for i in range(0, len(done.stdout), size)]


@posix_only("Allegro's player (tests/allegro_frames) is built by the Linux build alone")
class Players(E2ECase):
    def test_allegros_player_shows_every_frame_and_loops(self):
        """The player of Allegro games: every frame, the ring frame back to
        the first, then the second again from oframe2; later frames as word
        deltas and as byte-runs of the whole picture."""
        later_kinds = set()
        for (w, h), count in (((640, 480), 4), ((2, 1), 3), ((4096, 16), 3), ((320, 200), 1)):
            with self.subTest(size="%dx%d" % (w, h)):
                work = self.scratch()
                names = write_numbered(work, "BLY", scenes(400, 300, count))
                self.assertSucceeded(run([str(count), "bly", "fun", "/F%dx%d" % (w, h), "/D"], work), "FUN.FLC")
                pillow, palettes = check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), w, h)
                later_kinds |= {kind for chunks in FlcLayout(os.path.join(work, "FUN.FLC")).chunks[1:]
                                for kind, _ in chunks}
                shown = play_allegro(os.path.join(work, "FUN.FLC"), w, h, count + 2)
                for i, (indices, palette) in enumerate(shown):
                    k = i % count if i < count else (i - count) % count
                    self.assertEqual(indices, pillow[k].tobytes(), "Allegro's frame %d is not frame %d" % (i, k))
                    self.assertEqual(palette, bytes(v >> 2 for e in palettes[k] for v in e), "palette of %d" % i)


    def test_grain_and_noise_play_in_every_player(self):
        """The rows of the most packets: grain over a still scene at 1280 x 720
        (a row of 255 packets before they were joined; one player took the
        count of a row of 128 packets or more for a line skip and crashed at
        the first delta) and noise at 4,096 wide."""
        for (w, h), grain in (((1280, 720), 0.08), ((4096, 16), 1.0)):
            with self.subTest(size="%dx%d" % (w, h)):
                work = self.scratch()
                still = scenes(w, h, 1)[0]
                pictures = [Image.blend(still, noise_picture(w, h, i), grain) for i in range(3)]
                names = write_numbered(work, "BLY", pictures)
                self.assertSucceeded(run(["3", "bly", "fun", "/F%dx%d" % (w, h)], work), "FUN.FLC")
                pillow, palettes = check_flc(self, os.path.join(work, "FUN.FLC"), read_back(work, names), w, h)
                shown = play_allegro(os.path.join(work, "FUN.FLC"), w, h, 4)
                for i, (indices, palette) in enumerate(shown):
                    self.assertEqual(indices, pillow[i % 3].tobytes(), "Allegro's frame %d" % i)
                    self.assertEqual(palette, bytes(v >> 2 for e in palettes[i % 3] for v in e), "palette of %d" % i)


COLOUR_64 = 11


def palettes_as_openxcom_reads(layout, colour_type):
    """The palettes a player gets that takes each colour packet's skip as
    an absolute entry number (OpenXcom's)."""
    palette, palettes = [(0, 0, 0)] * 256, []
    for chunks in layout.chunks:
        for kind, body in chunks:
            if kind != colour_type:
                continue
            (packets,), at = struct.unpack_from("<H", body), 2
            for _ in range(packets):
                index, count = body[at], body[at + 1] or 256
                at += 2
                for k in range(count):
                    palette[(index + k) % 256] = tuple(body[at + 3 * k:at + 3 * k + 3])
                at += 3 * count
        palettes.append(list(palette))
    return palettes


def fli_colour_packets(layout):
    return [struct.unpack_from("<H", body)[0] for chunks in layout.chunks[1:] for kind, body in chunks
            if kind == COLOUR_64]


class FliForEveryPlayer(E2ECase):
    """An FLI of /Q or /G holds one packet in every colour chunk, so that a
    player that takes a packet's skip as an absolute entry number shows its
    colours. (The default FLI keeps its bytes, the golden table shows: such
    a player needs /F320x200 or /Q.)"""

    def test_q_and_g_hold_one_colour_packet_and_play_right(self):
        pictures = scenes(400, 300, 4)
        later_kinds = set()
        for options in (["/Q"], ["/Q", "/D"], ["/Q", "/X0,250-255", "/J3"], ["/G"], ["/G", "/D"]):
            with self.subTest(options=options):
                work = self.scratch()
                names = write_numbered(work, "BLY", pictures)
                self.assertSucceeded(run(["4", "bly", "fun"] + options, work), "FUN.FLI")
                path = os.path.join(work, "FUN.FLI")
                layout = FlcLayout(path)
                self.assertEqual(set(fli_colour_packets(layout)) - {1}, set(), "one packet a colour chunk")
                palettes = palettes_of_chunks(layout.chunks, COLOUR_64)
                self.assertEqual(palettes_as_openxcom_reads(layout, COLOUR_64), palettes)
                if "/Q" in options:
                    self.assertTrue(fli_colour_packets(layout), "the palettes change from frame to frame")
                later_kinds |= {kind for chunks in layout.chunks[1:] for kind, _ in chunks}
                check_fli_players(self, path, len(names), palettes)
        self.assertIn(15, later_kinds, "later frames as byte-runs, played by every player")


def check_fli_players(case, path, count, palettes):
    """ffmpeg's frames are Pillow's indices in the file's palettes (6-bit,
    widened as ffmpeg widens them), the ring frame frame 1 again; Allegro
    shows every frame and its palette, and loops."""
    pillow = decode_pillow(path)
    case.assertEqual(len(pillow), count)
    wide = [[tuple((v << 2) | (v >> 4) for v in e) for e in p] for p in palettes]
    ffmpeg = decode_ffmpeg_at(path, 320, 200)
    case.assertEqual(len(ffmpeg), count + 1)
    for i in range(count + 1):
        case.assertEqual(ffmpeg[i], coloured(pillow[i % count], wide[i]), "ffmpeg's frame %d" % i)
    if WINDOWS:
        return   # Allegro's player (tests/allegro_frames) is built by the Linux build alone
    for i, (indices, palette) in enumerate(play_allegro(path, 320, 200, count + 2)):
        k = i % count if i < count else (i - count) % count
        case.assertEqual(indices, pillow[k].tobytes(), "Allegro's frame %d is not frame %d" % (i, k))
        case.assertEqual(palette, bytes(v for e in palettes[k] for v in e), "Allegro's palette of frame %d" % i)


class Refusals(E2ECase):
    def test_bad_sizes_and_junk_are_refused_before_any_work(self):
        general = ("FLC frame size error: %s is not /F or /F<width>x<height> with an even width of 2 to 4096 "
                   "and a height of 1 to 4096, as in /F640x480.\n")
        odd = "FLC frame size error: the width %d is odd, which several players draw wrong; use an even width, as in /F%dx%d.\n"
        cases = [("/F321x200", odd % (321, 322, 200)), ("/F1x1", odd % (1, 2, 1)), ("/F4095x10", odd % (4095, 4096, 10)),
                 ("/F0x10", None), ("/F4098x10", None), ("/F640x0", None), ("/F640x4097", None),
                 ("/F640", None), ("/Fx480", None), ("/F640x", None), ("/F640x480x2", None), ("/F-2x4", None),
                 ("/F 640x480", None), ("/F640*480", None), ("/F99999999999999x2", None), ("/F+2x2", None)]
        work = self.scratch()
        write_numbered(work, "BLY", scenes(64, 40, 1))
        before = sorted(os.listdir(work))
        for option, message in cases:
            with self.subTest(option=option):
                result = run(["1", "bly", "fun", option], work)
                self.assertStatus(result, 2)
                self.assertTrue(result.out.endswith(message or general % option), result.out)
                self.assertEqual(sorted(os.listdir(work)), before, "nothing written")


if __name__ == "__main__":
    unittest.main()
