"""The command-line stage through the binary: every message it prints, the
usage screen, and what it must not do (wait, create files, look further)."""
import fcntl
import os
import re
import stat
import struct
import pty
import select
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (FFMPEG, SIGNALS, ZORVEX, E2ECase, Interactive, Result, checked, decode_pillow,
                         exit_status, require_tool, run, scene, scenes, write_numbered)
from e2e_support import WINDOWS, posix_only, zorvex_command

USAGE = (
    "\nUsage: ZORVEX <Frames> <infile> <outfile> [/option /option...]\n"
    "   or: ZORVEX @<ASCII file list> <outfile> [/option /option...]\n"
    "   or: ZORVEX <video clip> <outfile> [/option /option...]\n"
    "   or: ZORVEX [/option...] <video clip> [/option...]\n\n"
    "Options:      /D       -- Dither image\n"
    "              /F<size> -- FLC animation, e.g. /F640x480 (/F: 320 x 200)\n"
    "              /G       -- One palette for the whole animation\n"
    "              /J<n>    -- Work with n threads, 1 to 64 (default: one a core)\n"
    "              /P<file> -- Palette file to use\n"
    "              /Q       -- Quality: the best picture, at some cost in speed\n"
    "              /S<ms>   -- Delay between frames in milliseconds\n"
    "              /T<n>    -- Transparent pixels become palette entry n\n"
    "              /V       -- Use VGA display when compiling\n"
    "              /X<list> -- Reserved palette entries, e.g. /X0,240-255\n"
    "              The VGA display of /V is a window that shows the work.\n\n"
    "Press the ESC or BACKSPACE key to cancel a ZORVEX process.\n\n"
    "Examples:  ZORVEX @blytut.mvi lesson /V\n"
    "           Reads the file BLYTUT.MVI to produce LESSON.FLI, and\n"
    "           displays the process on the VGA display.\n\n"
    "           ZORVEX 27 bly fun /Pfun.col /D\n"
    "           Uses the files BLY0001.TGA - BLY0027.TGA to create FUN.FLI,\n"
    "           using the Velloscope palette file FUN.col, dither on.\n"
    "           (A Velloscope palette file is a .COL file of 256 colours.)\n\n"
    "           ZORVEX intro.mp4 intro\n"
    "           Turns the video INTRO.MP4 into INTRO.FLI at the video's pace.\n\n"
    "           ZORVEX /F640x480 intro.mp4\n"
    "           A clip named alone, or dropped on the program, makes INTRO.FLC\n"
    "           beside it; a shortcut's options come before the clip, as here.\n\n")
BANNER = "\n\nZORVEX release 1.0s\nBrinmoor Korvanta: Targa-to-FLI Utility\n"

LONG_LINE = "Line 3 of the image list is too long: a name may have at most 4095 characters.\n"
DELAY_REFUSED = "Frame delay specification error: /S takes 1 to 65535 milliseconds.\n"
WORKERS_REFUSED = "Worker count error: /J takes 1 to 64 worker threads, as in /J4.\n"

# (arguments, printed text); the directory holds BLY0001..BLY0002, GAP0001,
# GAP0002, GAP0004, GAP0005, a list file naming only missing pictures, an
# empty one, one whose third line is longer than a path may be, and a
# directory.
MESSAGES = [
    (["@nolist.txt", "fun"], "Can't open image list file\n"),
    (["@folder", "fun"], "Can't open image list file\n"),
    (["@toolong.txt", "fun"], LONG_LINE),
    (["@/proc/self/mem", "fun"], "Read error on image list file\n"),
    (["@ghosts.txt", "fun"], "No frames in input file.\n"),
    (["@blank.txt", "fun"], "No frames in input file.\n"),
    (["12a", "bly", "fun"], "Invalid frame count.\n"),
    (["+5", "bly", "fun"], "Invalid frame count.\n"),
    (["--5", "bly", "fun"], "Invalid frame count.\n"),
    ([" 2", "bly", "fun"], "Invalid frame count.\n"),
    (["4001", "bly", "fun"], "Invalid frame count.\n"),
    (["40000", "bly", "fun"], "Invalid frame count.\n"),
    (["100000", "bly", "fun"], "Invalid frame count.\n"),
    (["4000", "bly", "fun"], "\nSorry, ZORVEX can not find BLY0003.TGA.\n"),
    (["2", "", "fun"], "Infile specification error.\n"),
    (["2", "z:bly", "fun"], "Infile specification error.\n"),
    (["5", "gap", "fun"], "\nSorry, ZORVEX can not find GAP0003.TGA.\n"),
    (["5", "gap", "z:fun"], "\nSorry, ZORVEX can not find GAP0003.TGA.\n"),
    (["3", "nothing", "fun"], "\nSorry, ZORVEX can not find NOTHING0001.TGA.\n"),
    (["2", "bly", ""], "Outfile specification error.\n"),
    (["2", "bly", "Z:FUN"], "Outfile specification error.\n"),
    (["@ok.txt", "q:fun"], "Outfile specification error.\n"),
    # An option in the output's place would be a file in the root directory.
    (["2", "bly", "/D"], "Outfile specification error.\n"),
    (["2", "bly", "/"], "Outfile specification error.\n"),
    (["@ok.txt", "/v"], "Outfile specification error.\n"),
    (["2", "bly", "/S71", "/D"], "Outfile specification error.\n"),
    (["2", "bly", "//Pfun"], "Outfile specification error.\n"),
    (["2", "bly", "fun", "/P"], "Palette file specification error.\n"),
    (["2", "bly", "fun", "/d", "/pc:fun.col"], "Palette file specification error.\n"),
    (["2", "bly", "fun", "/S"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S0"], DELAY_REFUSED),
    (["2", "bly", "fun", "/s65536"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S99999999999999999999"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S-5"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S+5"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S 5"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S12a"], DELAY_REFUSED),
    (["2", "bly", "fun", "/S1.5"], DELAY_REFUSED),
    (["@ok.txt", "fun", "/S71", "/Sfast"], DELAY_REFUSED),
    (["2", "bly", "fun", "/J"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/J0"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/j65"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/J99999999999999999999"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/J-2"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/J+2"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/J 2"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/J2.5"], WORKERS_REFUSED),
    (["2", "bly", "fun", "/Jall"], WORKERS_REFUSED),
]

USAGE_CASES = [[], ["@ok.txt"], ["2", "bly"], ["2", "bly", "fun", "stray.col"], ["2", "bly", "fun", "/D", "x"],
               ["/D"], ["/F640x480", "/Q"]]

DASH_LINE = "Options start with /, as in /D: %s is not an option.\n"
# (arguments, the argument named): an option typed with "-" after the output.
DASH_CASES = [
    (["2", "bly", "fun", "-D"], "-D"),
    (["@ok.txt", "fun", "/D", "-q"], "-q"),
    (["2", "bly", "fun", "--dither"], "--dither"),
    (["intro.mp4", "out", "-D"], "-D"),
]

TAKES = ("ZORVEX makes one animation from one of these, then the animation's name:\n"
         "   zorvex intro.mp4 intro      a video clip (alone, it makes INTRO.FLI)\n"
         "   zorvex 27 bly fun           a frame count and a picture prefix\n"
         "   zorvex @shots.txt fun       @ and a list file of pictures\n"
         "Options come last; before a video clip named alone they may come first.\n")
SEVERAL = "Sorry, ZORVEX takes one video clip at a time, not %d names.\n"
OPTIONS_FIRST = "Sorry, options come first only before a video clip named alone.\n"

# (arguments, the first line): names no form takes. The directory holds
# a.mp4 ... d.mp4 and 2023-trip.mp4; WORK stands for its full path, as files
# dropped on the program are named.
NO_FORM_CASES = [
    (["a.mp4", "b.mp4", "c.mp4"], SEVERAL % 3),
    (["WORK/a.mp4", "WORK/b.mp4", "WORK/c.mp4", "WORK/d.mp4"], SEVERAL % 4),
    (["2023-trip.mp4", "b.mp4", "c.mp4"], SEVERAL % 3),
    (["a.mp4", "out", "stray", "/D"], SEVERAL % 3),
    # A shortcut's options, and two clips dropped on it.
    (["/F640x480", "/Q", "WORK/a.mp4", "WORK/b.mp4"], SEVERAL % 2),
    (["/D", "2", "bly", "fun"], OPTIONS_FIRST),
    (["/Q", "@ok.txt", "fun"], OPTIONS_FIRST),
    (["/Q", "2"], OPTIONS_FIRST),
]

HELP_WORDS = ["--help", "-h", "/?"]
PROJECT_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "CMakeLists.txt")
MANUAL_PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "zorvex.1")


def long_lines(text, limit=79):
    return [line for line in text.split("\n") if len(line) > limit]


class CommandLine(E2ECase):
    def setUp(self):
        self.work = self.scratch()
        tiny = scenes(64, 40, 2)
        write_numbered(self.work, "BLY", tiny)
        for n in (1, 2, 4, 5):
            write_numbered(self.work, "GAP", tiny[:1], first=n)
        for name, text in (("ghosts.txt", "GONE0001.TGA\nGONE0002.TGA\n"), ("blank.txt", "\n  \r\n\n"),
                           ("ok.txt", "BLY0001.TGA\n"),
                           ("toolong.txt", "BLY0001.TGA\n\n" + "x" * 4096 + "\nBLY0002.TGA\n")):
            with open(os.path.join(self.work, name), "w") as f:
                f.write(text)
        os.mkdir(os.path.join(self.work, "folder"))
        self.before = os.listdir(self.work)

    def test_an_output_name_that_is_no_file_is_refused_and_left_alone(self):
        # The finished animation would be renamed over it: as root a run
        # writing to /dev/null would turn the device into a plain file.
        kinds = [("FIFO.FLI", lambda path: os.mkfifo(path), stat.S_ISFIFO),
                 ("FOLDER.FLI", lambda path: os.mkdir(path), stat.S_ISDIR)]
        if os.geteuid() == 0:
            kinds.append(("NULL.FLI", lambda path: os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3)),
                          stat.S_ISCHR))
        for name, make, kind in kinds:
            with self.subTest(name):
                path = os.path.join(self.work, name)
                make(path)
                before = os.listdir(self.work)
                result = run(["2", "bly", name.lower()], self.work)
                self.assertStatus(result, 2)
                self.assertIn("Outfile specification error: %s is not a file.\n" % name, result.out)
                self.assertNotIn("Creating Velloscope file", result.out)
                self.assertTrue(kind(os.lstat(path).st_mode), "%s was replaced" % name)
                self.assertNothingLeft(self.work, before)

    def test_every_message_of_the_command_line(self):
        for args, message in MESSAGES:
            with self.subTest(args=args):
                if WINDOWS and any(re.match(r"(/[pP])?[A-Za-z]:", a) for a in args):
                    self.skipTest("not on Windows: there a drive letter names a drive")
                result = run(args, self.work)
                self.assertStatus(result, 2)
                self.assertIn(message, result.out)
                self.assertNotIn("Creating Velloscope file", result.out)
                self.assertNothingLeft(self.work, self.before)

    def test_usage_screen_does_not_wait_without_a_terminal(self):
        for args in USAGE_CASES:
            with self.subTest(args=args):
                # Standard input stays open: a program waiting for a key would hang here.
                result = Interactive(args, self.work).finish(timeout=10)
                self.assertStatus(result, 2)
                self.assertTrue(result.err.strip(), "the usage notice goes to standard error")
                self.assertNotIn("Usage:", result.err)
                self.assertTrue(result.out.endswith(USAGE), repr(result.out))
                self.assertIn(BANNER, result.out)
                self.assertLess(result.out.index(BANNER), result.out.index(USAGE))
                self.assertNothingLeft(self.work, self.before)

    def test_an_option_typed_with_a_dash_is_named(self):
        for args, typed in DASH_CASES:
            with self.subTest(args=args):
                result = run(args, self.work)
                self.assertStatus(result, 2)
                self.assertTrue(result.out.endswith(USAGE + DASH_LINE % typed), repr(result.out))
                self.assertNothingLeft(self.work, self.before)

    def test_names_no_form_takes_are_told_what_the_program_takes(self):
        for name in ("a.mp4", "b.mp4", "c.mp4", "d.mp4", "2023-trip.mp4"):
            open(os.path.join(self.work, name), "wb").close()
        before = os.listdir(self.work)
        for args, first in NO_FORM_CASES:
            with self.subTest(args=args):
                result = run([a.replace("WORK", self.work) for a in args], self.work)
                self.assertStatus(result, 2)
                self.assertEqual(result.out, first + TAKES)
                self.assertNothingLeft(self.work, before)

    def test_help_shows_the_usage_at_once(self):
        for word in HELP_WORDS:
            with self.subTest(word=word):
                # Standard input stays open: a key wait would hang here.
                result = Interactive([word], self.work).finish(timeout=30)
                self.assertStatus(result, 0)
                self.assertEqual(result.err, "")
                self.assertTrue(result.out.startswith(BANNER), repr(result.out))
                self.assertTrue(result.out.endswith(USAGE), repr(result.out))
                self.assertEqual(long_lines(result.out), [])
                self.assertNothingLeft(self.work, self.before)

    def test_version_names_the_version_and_the_licence(self):
        with open(PROJECT_FILE) as f:
            version = re.search(r"project\(zorvex VERSION ([0-9.]+)", f.read()).group(1)
        result = run(["--version"], self.work)
        self.assertStatus(result, 0)
        self.assertEqual(result.out, "ZORVEX %s\nCopyright (c) 2026 the ZORVEX authors\n"
                         "ZORVEX is released under the MIT licence, whose text comes with it.\n" % version)
        self.assertEqual(result.err, "")
        self.assertNothingLeft(self.work, self.before)

    def test_the_double_click_screen_fits_a_console(self):
        # What a program started with no arguments shows, its notice included.
        result = run([], self.work)
        self.assertStatus(result, 2)
        self.assertEqual(long_lines(result.out + result.err), [])
        self.assertRegex(result.err, r"drop a clip on the program")
        with open(MANUAL_PAGE) as f:
            name = f.read().split(".SH NAME\n", 1)[1].split("\n", 1)[0]
        self.assertIn("FLI or FLC animation", name)

    @posix_only("/dev/full is POSIX's")
    def test_help_that_cannot_be_written_fails(self):
        for word in ("--help", "--version"):
            with self.subTest(word=word), open("/dev/full", "wb") as full:
                done = subprocess.run([ZORVEX, word], cwd=self.work, stdin=subprocess.DEVNULL, stdout=full,
                                      stderr=subprocess.PIPE, timeout=30)
                self.assertEqual((done.returncode, done.stderr), (1, b"ZORVEX: write error on standard output\n"))

    def test_zero_and_negative_counts_make_no_animation(self):
        for count in ("0", "-3", "5-"):
            with self.subTest(count=count):
                result = run([count, "bly", "fun"], self.work)
                self.assertStatus(result, 1)
                self.assertNotIn("successfully", result.out)
                self.assertNothingLeft(self.work, self.before)

    def test_window_option_without_a_display_runs_in_text_mode(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["SDL_VIDEODRIVER"] = "x11"  # only a display server would do; there is none
        result = run(["2", "bly", "fun", "/v"], self.work, env=env)
        self.assertSucceeded(result, "FUN.FLI")
        self.assertIn("VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n", result.out)
        self.assertIn("**Processing frame 2 of 2...", result.out)

    def test_mistyped_options_are_ignored_and_named_once_on_standard_error(self):
        # (options, the options they are read as, the lines on standard error)
        cases = [
            (["/Y0"], [], ["ZORVEX: /Y0 is not an option; ignored."]),
            (["/"], [], ["ZORVEX: / is not an option; ignored."]),
            (["/Dxyz"], ["/D"], ['ZORVEX: /Dxyz is read as /D; "xyz" ignored.']),
            (["/gfoo"], ["/G"], ['ZORVEX: /gfoo is read as /G; "foo" ignored.']),
            (["/qbest"], ["/Q"], ['ZORVEX: /qbest is read as /Q; "best" ignored.']),
            (["/Y0", "/D", "/y0", "/Y0", "/!"], ["/D"],
             ["ZORVEX: /Y0 is not an option; ignored.", "ZORVEX: /y0 is not an option; ignored.",
              "ZORVEX: /! is not an option; ignored."]),
            (["/D", "/G", "/S100", "/J2", "/X0,250-255", "/T0", "/d", "/g"], None, []),
        ]
        for options, read_as, warnings in cases:
            with self.subTest(options=options):
                result = run(["2", "bly", "fun"] + options, self.work)
                self.assertSucceeded(result, "FUN.FLI")
                self.assertEqual(result.err.splitlines(), warnings)
                if read_as is not None:
                    made = open(os.path.join(self.work, "FUN.FLI"), "rb").read()
                    plain = run(["2", "bly", "fun"] + read_as, self.work)
                    self.assertEqual((plain.status, plain.out), (result.status, result.out))
                    self.assertEqual(open(os.path.join(self.work, "FUN.FLI"), "rb").read(), made)

    def test_unknown_options_are_accepted_and_the_last_palette_counts(self):
        with open(os.path.join(self.work, "B.COL"), "wb") as f:
            f.write(bytes(range(64)) * 12)
        result = run(["2", "bly", "fun", "/X", "/!", "/", "/Pa.col", "/Pb"], self.work)
        self.assertSucceeded(result, "FUN.FLI")


def windows_path(path):
    """A path as Windows names it, as a shortcut passes a dropped file:
    wine shows the Unix root as drive Z:."""
    return "Z:" + path.replace("/", "\\")


class LoneClip(E2ECase):
    """A clip named alone takes options after it and, as a Windows shortcut
    to the program passes its own options before the file dropped on it,
    before it too: the same animation, beside the clip, whatever the
    current directory."""

    def test_options_before_and_after_the_clip(self):
        require_tool(FFMPEG)
        work = self.scratch()
        # Spaces in the names, as Explorer quotes them.
        clips, palettes, elsewhere = (os.path.join(work, name) for name in ("my clips", "palettes", "elsewhere"))
        for folder in (clips, palettes, elsewhere):
            os.mkdir(folder)
        subprocess.run([FFMPEG, "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1",
                        "-c:v", "libx264", "clip.mp4"], cwd=clips, check=True, capture_output=True)
        for folder in (palettes, clips):
            with open(os.path.join(folder, "game.col"), "wb") as f:
                f.write(bytes((i * 7 + c * 21) % 64 for i in range(256) for c in range(3)))
        # A shortcut names the dropped file, and a palette, by full Windows paths.
        named = windows_path if WINDOWS else (lambda path: path)
        dropped = named(os.path.join(clips, "clip.mp4"))
        palette = "/P" + named(os.path.join(palettes, "game.col"))
        made = os.path.join(clips, "CLIP.FLC")

        def animation(args, cwd):
            result = run(args, cwd)
            self.assertSucceeded(result, "CLIP.FLC")
            self.assertEqual(os.listdir(elsewhere), [])
            with open(made, "rb") as f:
                data = f.read()
            os.remove(made)
            return data

        # (arguments, current directory) of one animation each
        groups = [
            [(["clip.mp4", "/F640x480", "/Q"], clips),
             (["/F640x480", "/Q", "clip.mp4"], clips),
             (["/F640x480", "clip.mp4", "/Q"], clips),
             (["/f640x480", "/q", dropped], elsewhere)],
            [([dropped, "/F640x480", palette], elsewhere),
             ([palette, "/F640x480", dropped], elsewhere),
             # The run works in the clip's folder: a palette named alone is found there.
             (["/Pgame.col", "/F640x480", dropped], elsewhere)],
        ]
        made_by_group = []
        for group in groups:
            first = None
            for args, cwd in group:
                with self.subTest(args=args):
                    data = animation(args, cwd)
                    if first is None:
                        first = data
                        self.assertEqual(struct.unpack("<HHHH", data[4:12]), (0xAF12, 10, 640, 480))
                        with open(made, "wb") as f:
                            f.write(data)
                        frames = decode_pillow(made)
                        os.remove(made)
                        self.assertEqual((len(frames), frames[0].size), (10, (640, 480)))
                    self.assertEqual(data, first, "%s made another animation" % args)
            made_by_group.append(first)
        self.assertNotEqual(made_by_group[0], made_by_group[1], "the palette file was not used")


class DroppedSet(E2ECase):
    """A picture of a numbered set named alone, as it comes dropped on the
    program, stands for its set: the same animation as the numbered form
    over the pictures that follow each other from the set's first number,
    named after the prefix, beside the pictures, and a note that says the
    numbered form it stands for. Any other picture stays a clip of one."""

    def write_set(self, folder, prefix, numbers, extension=".TGA"):
        for i, number in enumerate(numbers):
            path = os.path.join(folder, "%s%04d%s" % (prefix, number, extension))
            scene(48, 30, 0.8 * i).save(path, format="PNG" if extension.upper() == ".PNG" else "TGA")

    def animation(self, args, cwd, folder, made):
        result = run(args, cwd)
        self.assertSucceeded(result, made)
        path = os.path.join(folder, made)
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return result, data

    def test_a_dropped_picture_makes_its_set(self):
        named = windows_path if WINDOWS else (lambda path: path)
        # (name, folder's pictures (prefix, numbers, extension), what is dropped (a name in the
        #  folder, or a full path from elsewhere), options before, options after,
        #  the numbered form's arguments, the animation, the frames, the note's pictures)
        cases = [
            ("from 1", ("bly", [1, 2, 3], ".TGA"), "bly0001.tga", [], [], ["3", "bly", "bly"], "BLY.FLI", 3,
             "bly0001.TGA - bly0003.TGA"),
            ("from 0", ("BLY", [0, 1, 2, 3], ".TGA"), "BLY0000.TGA", [], ["/D"], ["4", "BLY", "BLY", "/D"],
             "BLY.FLI", 4, "BLY0000.TGA - BLY0003.TGA"),
            ("a gap ends the set", ("bly", [1, 2, 4, 5], ".TGA"), "BLY0001.TGA", [], [], ["2", "bly", "bly"],
             "BLY.FLI", 2, "BLY0001.TGA - BLY0002.TGA"),
            ("a later picture of the set", ("bly", [1, 2, 3], ".TGA"), "bly0002.tga", [], [],
             ["3", "bly", "bly"], "BLY.FLI", 3, "bly0001.TGA - bly0003.TGA"),
            ("PNG pictures", ("shot", [1, 2, 3], ".png"), "SHOT0001.PNG", [], [], ["3", "shot", "shot"],
             "SHOT.FLI", 3, "SHOT0001.PNG - SHOT0003.PNG"),
            ("a full path from elsewhere, options before", ("bly", [1, 2, 3], ".TGA"), None, ["/F", "/Q"], [],
             ["3", "bly", "bly", "/F", "/Q"], "BLY.FLC", 3, "bly0001.TGA - bly0003.TGA"),
        ]
        for name, (prefix, numbers, extension), dropped, before, after, numbered, made, frames, pictures in cases:
            with self.subTest(name):
                work = self.scratch()
                folder, elsewhere = os.path.join(work, "my pictures"), os.path.join(work, "elsewhere")
                os.mkdir(folder)
                os.mkdir(elsewhere)
                self.write_set(folder, prefix, numbers, extension)
                cwd = folder
                if dropped is None:
                    dropped, cwd = named(os.path.join(folder, "%s%04d%s" % (prefix, numbers[0], extension))), elsewhere
                result, data = self.animation(before + [dropped] + after, cwd, folder, made)
                self.assertEqual(os.listdir(elsewhere), [])
                shown = re.split(r"[\\\\/]", dropped)[-1]
                command = " ".join(["ZORVEX", str(frames), shown[:-8], shown[:-8]])
                command += ", the options after it" if before + after else ""
                self.assertIn("Note: %s is read as the numbered pictures %s, as by: %s\n" % (shown, pictures, command),
                              result.out)
                _, explicit = self.animation(numbered, folder, folder, made)
                self.assertEqual(data, explicit, "%s is not the numbered form's animation" % dropped)
                self.assertEqual(struct.unpack_from("<H", data, 6)[0], frames)

    def test_other_pictures_stay_clips_of_one(self):
        require_tool(FFMPEG)
        work = self.scratch()
        self.write_set(work, "bly", [1, 2, 4])
        scene(48, 30, 0).save(os.path.join(work, "title.tga"), format="TGA")
        # Beyond a gap the set from its first number does not reach; no digits, no set.
        for dropped, made in (("bly0004.tga", "BLY0004.FLI"), ("title.tga", "TITLE.FLI")):
            with self.subTest(dropped):
                result = run([dropped], work)
                self.assertNotIn("numbered pictures", result.out)
                # A clip is decoded by FFmpeg's libraries, whose build may have no Targa decoder.
                if result.status == 0:
                    self.assertSucceeded(result, made)
                    with open(os.path.join(work, made), "rb") as f:
                        self.assertEqual(struct.unpack_from("<H", f.read(), 6)[0], 1)
                else:
                    self.assertIn("Sorry, ZORVEX can't read the video %s: " % dropped, result.out)
                self.assertFalse(os.path.exists(os.path.join(work, "BLY.FLI")))


def wait_until_asleep(proc, timeout=30):
    """Until the process sleeps in the kernel (an open or a read that
    blocks), looked at twice in a row so that a passing sleep is not taken."""
    deadline = time.monotonic() + timeout
    asleep = 0
    while asleep < 2:
        if proc.poll() is not None or time.monotonic() > deadline:
            raise AssertionError("zorvex ended or never blocked (status %r)" % proc.returncode)
        with open("/proc/%d/stat" % proc.pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        asleep = asleep + 1 if state == "S" else 0
        time.sleep(0.05)


def open_fifo_for_writing(path, reader, timeout=30):
    """The FIFO's writing end, once the reader has opened it (without
    blocking for ever should the reader never come)."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return os.open(path, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            if reader.poll() is not None or time.monotonic() > deadline:
                raise AssertionError("zorvex never opened %s" % path)
            time.sleep(0.02)


def own_terminal():
    """The run's own session, with the terminal as its controlling one, so
    that it reads its keys in the foreground as at a shell."""
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def finished(proc, timeout=30):
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError("zorvex did not end within %d s of the signal" % timeout)
    return checked(Result(exit_status(proc.returncode), out.decode("latin-1"), err.decode("latin-1")))


@posix_only("signals, FIFOs and terminals are POSIX's; on Windows a console event ends a run (tests/platform)")
class SignalsWhileReading(E2ECase):
    """A signal while the command line is read ends the run as a signal
    does: a FIFO's open was reported as a missing picture, the usage
    screen's key wait as a refusal."""

    # (case, arguments, what the directory holds: FIFOs and list lines)
    BLOCKING = [
        ("numbered picture that is a FIFO", ["3", "bly", "fun"], {"fifo": ["BLY0002.TGA"]}),
        ("list file that is a FIFO", ["@shots.txt", "fun"], {"fifo": ["shots.txt"]}),
        ("listed picture that is a FIFO", ["@shots.txt", "fun"],
         {"fifo": ["STUCK.TGA"], "list": ["BLY0001.TGA", "STUCK.TGA", "BLY0003.TGA"]}),
    ]

    def test_a_signal_while_a_fifo_blocks(self):
        for case, args, holds in self.BLOCKING:
            for name, number in SIGNALS.items():
                with self.subTest(case, signal=name):
                    work = self.scratch()
                    write_numbered(work, "BLY", scenes(64, 40, 3))
                    for fifo in holds["fifo"]:
                        path = os.path.join(work, fifo)
                        if os.path.exists(path):
                            os.remove(path)
                        os.mkfifo(path)
                    if "list" in holds:
                        with open(os.path.join(work, "shots.txt"), "w") as f:
                            f.write("\n".join(holds["list"]) + "\n")
                    before = os.listdir(work)
                    proc = subprocess.Popen([ZORVEX] + args, cwd=work, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                    wait_until_asleep(proc)
                    proc.send_signal(number)
                    result = finished(proc)
                    self.assertStatus(result, 128 + number)
                    self.assertEqual(result.out, "", "no refusal for a signal")
                    self.assertNothingLeft(work, before)

    def test_a_list_from_a_fifo_that_stalls(self):
        for name, number in SIGNALS.items():
            with self.subTest(signal=name):
                work = self.scratch()
                write_numbered(work, "BLY", scenes(64, 40, 1))
                os.mkfifo(os.path.join(work, "shots.txt"))
                proc = subprocess.Popen([ZORVEX, "@shots.txt", "fun"], cwd=work, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                # A writer that gives one line and then neither writes nor closes.
                writer = open_fifo_for_writing(os.path.join(work, "shots.txt"), proc)
                self.addCleanup(os.close, writer)
                os.write(writer, b"BLY0001.TGA\nBLY00")
                wait_until_asleep(proc)
                proc.send_signal(number)
                result = finished(proc)
                self.assertStatus(result, 128 + number)
                self.assertNotIn("image list", result.out)
                self.assertNotIn("Creating", result.out)

    def test_help_at_a_terminal_waits_for_no_key(self):
        for word in HELP_WORDS:
            with self.subTest(word=word):
                master, terminal = pty.openpty()
                self.addCleanup(os.close, master)
                proc = subprocess.Popen([ZORVEX, word], cwd=self.scratch(), stdin=terminal, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=own_terminal)
                os.close(terminal)
                result = finished(proc)
                self.assertStatus(result, 0)
                self.assertIn("\nUsage: ZORVEX", result.out)

    def test_a_signal_at_the_usage_screens_key_wait(self):
        for name, number in SIGNALS.items():
            with self.subTest(signal=name):
                work = self.scratch()
                master, terminal = pty.openpty()
                self.addCleanup(os.close, master)
                proc = subprocess.Popen([ZORVEX], cwd=work, stdin=terminal, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=own_terminal)
                os.close(terminal)
                err = b""
                while b"Press any key to continue..." not in err:
                    ready, _, _ = select.select([proc.stderr], [], [], 30)
                    self.assertTrue(ready, "no usage notice within 30 s")
                    err += os.read(proc.stderr.fileno(), 4096)
                wait_until_asleep(proc)
                proc.send_signal(number)
                result = finished(proc)
                self.assertStatus(result, 128 + number)
                self.assertNotIn("Usage:", result.out)


if __name__ == "__main__":
    unittest.main()
