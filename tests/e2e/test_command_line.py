"""The command-line stage through the binary: every message it prints, the
usage screen, and what it must not do (wait, create files, look further)."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import E2ECase, Interactive, run, scenes, write_numbered

USAGE = (
    "\nUsage: ZORVEX <Frames> <infile> <outfile> [/option /option...]\n"
    "   or: ZORVEX @<ASCII file list> <outfile> [/option /option...]\n\n"
    "Options:      /D       -- Dither image\n"
    "              /G       -- One palette for the whole animation\n"
    "              /P<file> -- Palette file to use\n"
    "              /T<n>    -- Transparent pixels become palette entry n\n"
    "              /V       -- Use VGA display when compiling\n"
    "              /X<list> -- Reserved palette entries, e.g. /X0,240-255\n\n"
    "Press the ESC or BACKSPACE key to cancel a ZORVEX process.\n\n"
    "Examples:  ZORVEX @blytut.mvi lesson /V\n"
    "           Reads the file BLYTUT.MVI to produce LESSON.FLI, and\n"
    "           displays the process on the VGA display.\n\n"
    "           ZORVEX 27 bly fun /Pfun.col /D\n"
    "           Uses the files BLY0001.TGA - BLY0027.TGA to create FUN.FLI,\n"
    "           using the Velloscope palette file FUN.col, dither on.\n\n")
BANNER = "\n\nZORVEX release 1.0s\nBrinmoor Korvanta: Targa-to-FLI Utility\n"

# (arguments, printed text); the directory holds BLY0001..BLY0002, GAP0001,
# GAP0002, GAP0004, GAP0005, a list file naming only missing pictures and an
# empty one.
MESSAGES = [
    (["@nolist.txt", "fun"], "Can't open image list file\n"),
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
    (["2", "bly", "fun", "/P"], "Palette file specification error.\n"),
    (["2", "bly", "fun", "/d", "/pc:fun.col"], "Palette file specification error.\n"),
]

USAGE_CASES = [[], ["@ok.txt"], ["2", "bly"], ["2", "bly", "fun", "stray.col"], ["2", "bly", "fun", "/D", "x"]]


class CommandLine(E2ECase):
    def setUp(self):
        self.work = self.scratch()
        tiny = scenes(64, 40, 2)
        write_numbered(self.work, "BLY", tiny)
        for n in (1, 2, 4, 5):
            write_numbered(self.work, "GAP", tiny[:1], first=n)
        for name, text in (("ghosts.txt", "GONE0001.TGA\nGONE0002.TGA\n"), ("blank.txt", "\n  \r\n\n"),
                           ("ok.txt", "BLY0001.TGA\n")):
            with open(os.path.join(self.work, name), "w") as f:
                f.write(text)
        self.before = os.listdir(self.work)

    def test_every_message_of_the_command_line(self):
        for args, message in MESSAGES:
            with self.subTest(args=args):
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

    def test_unknown_options_are_accepted_and_the_last_palette_counts(self):
        with open(os.path.join(self.work, "B.COL"), "wb") as f:
            f.write(bytes(range(64)) * 12)
        result = run(["2", "bly", "fun", "/X", "/!", "/", "/Pa.col", "/Pb"], self.work)
        self.assertSucceeded(result, "FUN.FLI")


if __name__ == "__main__":
    unittest.main()
