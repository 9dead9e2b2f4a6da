"""Frames worked on side by side: with 2, 3 or 8 workers, and with the
default (a worker a core), a run makes the serial run's (/J1) animation
byte for byte, says the same words in the same order and ends the same
way, for every kind of sequence: the palette that entries a frame does not
choose carry over, the dither carry from frame to frame, palette files,
one palette for all, reserved and transparent entries, PNG pictures, one
and two pictures, a failure in the middle, a cancel. And the parallel run's
endings: a signal or a kill while a frame is held up, the private
directory and frame 0 on disk meanwhile, the next run's sweep."""
import os
import shutil
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (EARLIER, E2ECase, Interactive, directory_state, noise_picture, run, save_ffmpeg,
                         save_pillow, scene, scenes, targa, write_numbered)
from e2e_support import WINDOWS, posix_only, zorvex_command

from PIL import Image

WORKER_COUNTS = ("/J2", "/J3", "/J8", None)   # None: the default
ESC = b"\x1b"
QUESTION = "\n>>Stop this compliation?\nY/N? "


def flat_colours(width, height, count, seed):
    """A picture of a few flat bands: a frame whose palette choice writes
    only its first entries and leaves the rest as the frame before had them."""
    picture = Image.new("RGB", (width, height))
    pixels = picture.load()
    for x in range(width):
        band = (x * count) // width
        colour = ((band * 53 + seed * 31) % 256, (band * 97 + seed * 7) % 256, (band * 29 + seed * 71) % 256)
        for y in range(height):
            pixels[x, y] = colour
    return picture


def mixed_sequence(count):
    """Many-colour frames with few-colour ones after them, two and three in
    a row: the few-colour frames keep entries of the frames before."""
    pictures = []
    for i in range(count):
        if i % 5 in (1, 2) or i % 7 == 3:
            pictures.append(flat_colours(320, 200, 3 + i % 9, i))
        elif i % 2:
            pictures.append(noise_picture(320, 200, i))
        else:
            pictures.append(scene(320, 200, 0.37 * i))
    return pictures


def ramp_palette(path):
    with open(path, "wb") as f:
        f.write(bytes(v for i in range(256) for v in (i // 4, (i * 7) % 64, 63 - i // 4)))


def list_file(path, names):
    with open(path, "w") as f:
        f.write("".join(name + "\n" for name in names))


# ---- the sequences -----------------------------------------------------------
# Each makes its pictures (and what else the run needs) in a directory and
# gives the arguments of the run and the keys on its standard input.

def few_after_many(work, options=()):
    write_numbered(work, "MIX", mixed_sequence(24))
    return ["24", "mix", "fun"] + list(options), b""


def long_dither(work):
    # Bottom-up and top-down pictures: the carry goes in the file's line
    # order, before a bottom-up frame is turned upright.
    pictures = scenes(320, 200, 60)
    write_numbered(work, "UP", pictures[:30])
    write_numbered(work, "DOWN", pictures[30:], first=31, top_down=True)
    list_file(os.path.join(work, "shots.txt"),
              ["UP%04d.TGA" % n for n in range(1, 31)] + ["DOWN%04d.TGA" % n for n in range(31, 61)])
    return ["@shots.txt", "fun", "/D"], b""


def palette_file(work, options=()):
    write_numbered(work, "BLY", scenes(200, 150, 9))
    ramp_palette(os.path.join(work, "RAMP.COL"))
    return ["9", "bly", "fun", "/Pramp"] + list(options), b""


def one_palette(work, options=()):
    write_numbered(work, "BLY", scenes(400, 300, 8), rle=True)
    return ["8", "bly", "fun", "/G"] + list(options), b""


def transparency(work, options=()):
    pictures = [picture.convert("RGBA") for picture in scenes(320, 240, 10, alpha=True)]
    write_numbered(work, "CLR", pictures)
    return ["10", "clr", "fun", "/T0"] + list(options), b""


def png_and_targa(work):
    pictures = mixed_sequence(12)
    names = []
    for i, picture in enumerate(pictures, 1):
        if i % 3 == 0:
            name = "shot%02d.png" % i
            picture.save(os.path.join(work, name))
        elif i % 3 == 1:
            name = "SHOT%02d.TGA" % i
            save_ffmpeg(picture, os.path.join(work, name))
        else:
            name = "SHOT%02d.TGA" % i
            save_pillow(picture, os.path.join(work, name), rle=True)
        names.append(name)
    # A line that names nothing is skipped, and says so, in its place.
    list_file(os.path.join(work, "shots.txt"), names[:5] + ["GONE.TGA"] + names[5:])
    return ["@shots.txt", "fun", "/D"], b""


def pictures(count):
    def make(work):
        write_numbered(work, "BLY", scenes(333, 217, count))
        return [str(count), "bly", "fun", "/D"], b""
    return make


def cut_in_the_middle(options=()):
    def make(work):
        write_numbered(work, "BLY", mixed_sequence(12))
        with open(os.path.join(work, "BLY0007.TGA"), "rb") as f:
            whole = f.read()
        with open(os.path.join(work, "BLY0007.TGA"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        return ["12", "bly", "fun"] + list(options), b""
    return make


def bad_depth_in_the_middle(work):
    write_numbered(work, "BLY", scenes(64, 40, 9))
    with open(os.path.join(work, "BLY0005.TGA"), "wb") as f:
        f.write(targa(64, 40, depth=8, image_type=2))
    return ["9", "bly", "fun"], b""


def cancelled(keys, options=()):
    def make(work):
        write_numbered(work, "BLY", scenes(320, 200, 12))
        return ["12", "bly", "fun"] + list(options), keys
    return make


SEQUENCES = [
    ("few-colour frames after many-colour ones", few_after_many),
    ("the same, dithered", lambda work: few_after_many(work, ["/D"])),
    ("the same, reserved entries", lambda work: few_after_many(work, ["/X0,240-255", "/D"])),
    ("dither over 60 frames, bottom-up then top-down", long_dither),
    ("palette file", palette_file),
    ("palette file, dithered, reserved and transparent entries",
     lambda work: palette_file(work, ["/D", "/X0-15", "/T16"])),
    ("one palette for all", one_palette),
    ("one palette for all, dithered, reserved entries", lambda work: one_palette(work, ["/D", "/X0,240-255"])),
    ("transparency", transparency),
    ("transparency, dithered, frame delay", lambda work: transparency(work, ["/D", "/S40"])),
    ("PNG and Targa pictures, a skipped line", png_and_targa),
    ("one picture", pictures(1)),
    ("two pictures", pictures(2)),
    ("three pictures", pictures(3)),
    ("a picture cut short in the middle", cut_in_the_middle()),
    ("a picture cut short in the middle of the first pass of /G", cut_in_the_middle(["/G"])),
    ("a picture of another depth in the middle", bad_depth_in_the_middle),
    ("ESC, then yes", cancelled(ESC + b"y")),
    ("ESC, then no", cancelled(b"a" + ESC + b"x\rn")),
    ("plain keys, then ESC, then yes", cancelled(b"abcdef" + ESC + b"y")),
    ("ESC in the first pass of /G, then yes", cancelled(ESC + b"y", ["/G"])),
    ("ESC, then no, dithered", cancelled(ESC + b"n", ["/D"])),
]


class SideBySide(E2ECase):
    def outcome(self, template, args, keys, workers):
        """The run in a fresh copy of the template (an earlier FUN.FLI beside
        the pictures): how it ended, what it said, what it left."""
        work = self.scratch()
        shutil.rmtree(work)
        shutil.copytree(template, work)
        result = run(args + ([workers] if workers else []), work, stdin=keys, timeout=300)
        return result.status, result.out, directory_state(work)

    def test_every_worker_count_makes_and_says_what_the_serial_run_does(self):
        for name, make in SEQUENCES:
            with self.subTest(name):
                template = self.scratch()
                args, keys = make(template)
                with open(os.path.join(template, "FUN.FLI"), "wb") as f:
                    f.write(EARLIER)
                serial = self.outcome(template, args, keys, "/J1")
                if "cut short" in name or "depth" in name or keys.endswith(b"y"):
                    self.assertEqual(serial[0], 1, serial[1])
                    self.assertEqual(serial[2]["FUN.FLI"], directory_state(template)["FUN.FLI"],
                                     "the earlier animation was changed")
                else:
                    self.assertEqual(serial[0], 0, serial[1])
                for workers in WORKER_COUNTS:
                    status, out, state = self.outcome(template, args, keys, workers)
                    self.assertEqual((status, out), serial[:2], "with %s" % workers)
                    self.assertEqual(state, serial[2], "with %s: other files" % workers)

    def test_a_cancel_is_answered_in_the_first_frame(self):
        work = self.scratch()
        write_numbered(work, "BLY", scenes(320, 200, 40))
        result = run(["40", "bly", "fun", "/J8"], work, stdin=ESC + b"y")
        self.assertEqual(result.status, 1, result)
        self.assertTrue(result.out.endswith("**Processing frame 1 of 40..." + QUESTION + "Yes\n"), result)


# ---- endings of a run held up in the middle ----------------------------------

def private_entries(directory):
    return sorted(name for name in os.listdir(directory) if name.startswith(".zorvex-"))


class HeldUp(E2ECase):
    """Picture 4 of 6 is a FIFO that the test holds open and writes nothing
    to: the worker that reads it waits, so the run is held at frame 4 for
    certain, frames 1 to 3 written, while other workers have gone on to
    frames 5 and 6. A signal or a kill then lands where it is aimed, however
    fast the frames are. Once the writer goes away the picture ends early,
    and its worker is broken out of opening it again."""

    def start(self, extra=()):
        work = self.scratch()
        pictures = scenes(320, 200, 6)
        write_numbered(work, "BLY", pictures[:3])
        write_numbered(work, "BLY", pictures[4:], first=5)
        fifo = os.path.join(work, "BLY0004.TGA")
        os.mkfifo(fifo)
        with open(os.path.join(work, "FUN.FLI"), "wb") as f:
            f.write(EARLIER)
        before = sorted(os.listdir(work))
        # Open at both ends (Linux lets a FIFO be opened so without
        # waiting), so zorvex's opens go through and its reads wait.
        self.holder = os.open(fifo, os.O_RDWR)
        self.addCleanup(self.let_go)
        session = Interactive(["6", "bly", "fun"] + list(extra), work)
        self.addCleanup(lambda: session.proc.poll() is None and session.proc.kill())
        session.wait_for("**Processing frame 3 of 6...")
        return work, before, session

    def let_go(self):
        if self.holder is not None:
            os.close(self.holder)
            self.holder = None

    def assertLeftAsItWas(self, work, before):
        self.assertEqual(sorted(os.listdir(work)), before)
        with open(os.path.join(work, "FUN.FLI"), "rb") as f:
            self.assertEqual(f.read(), EARLIER, "the earlier animation was changed")

    @posix_only("signals are POSIX's; on Windows a console event ends a run (tests/platform)")
    def test_a_signal_ends_the_run_that_waits_for_a_picture(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGUSR1):
            for extra in ([], ["/J2"], ["/D", "/J8"]):
                with self.subTest(signal=number.name, options=extra):
                    work, before, session = self.start(extra)
                    # Held: frame 0 waits on disk in the private directory,
                    # the animation grows under its staging name beside it.
                    time.sleep(0.05)
                    private = [name for name in private_entries(work) if os.path.isdir(os.path.join(work, name))]
                    self.assertEqual(len(private_entries(work)), 2, private_entries(work))
                    self.assertEqual(len(private), 1, private)
                    self.assertIn("frame1$$.tmp", os.listdir(os.path.join(work, private[0])))
                    session.signal(number)
                    time.sleep(0.05)
                    self.let_go()
                    result = session.finish(timeout=60)
                    self.assertEqual(result.status, 128 + number, result)
                    self.assertNotIn("**Processing frame 4", result.out)
                    self.assertNotIn("successfully", result.out)
                    self.assertNotIn("Stop this compliation?", result.out)
                    self.assertLeftAsItWas(work, before)

    def test_what_a_killed_run_leaves_the_next_run_sweeps(self):
        work, before, session = self.start()
        session.signal(signal.SIGKILL)
        self.assertEqual(session.finish().status, 128 + signal.SIGKILL)
        self.let_go()
        # The private directory and, beside the target, the unfinished
        # animation (made at frame 2).
        self.assertEqual(len(private_entries(work)), 2, private_entries(work))
        with open(os.path.join(work, "FUN.FLI"), "rb") as f:
            self.assertEqual(f.read(), EARLIER)
        os.remove(os.path.join(work, "BLY0004.TGA"))
        shutil.copy(os.path.join(work, "BLY0003.TGA"), os.path.join(work, "BLY0004.TGA"))
        result = run(["6", "bly", "two"], work)
        self.assertEqual(result.status, 0, result)
        self.assertEqual(private_entries(work), [])


if __name__ == "__main__":
    unittest.main()
