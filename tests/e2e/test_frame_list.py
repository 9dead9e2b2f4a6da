"""The list form through the binary: a line is one whole name, however long
a path may be; the list is read once (a pipe or a FIFO too); its length is
checked before any work; and every line that names no usable file says so."""
import os
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (E2ECase, check_animation, checked, exit_status, Result, run, scenes, write_numbered,
                         zorvex_command)
from e2e_support import WINDOWS, posix_only, zorvex_command

PATH_MAX = os.pathconf("/", "PC_PATH_MAX")   # counts the terminating NUL
LONGEST_NAME = PATH_MAX - 1
MAX_LIST_FRAMES = 32767
TOO_MANY = "Too many pictures in the image list: an animation holds at most 32767.\n"
BANNER = "\n\nZORVEX release 1.0s\n"


def write_list(directory, name, lines, end="\n"):
    with open(os.path.join(directory, name), "w", newline="") as f:
        f.write("".join(line + end for line in lines))


def deep_name(length):
    """A relative name of exactly `length` bytes, through directories of
    250-byte names (a component may have at most 255)."""
    path = "deep"
    while len(path) + 1 + 250 + 1 + 12 <= length:
        path += "/" + "d" * 250
    name = path + "/" + "n" * (length - len(path) - 1 - 4) + ".TGA"
    assert len(name) == length
    return name


def absolute_name(directory, length):
    """An absolute name of `length` bytes (or the shortest there is) under the directory."""
    padding = max(length - len(directory) - len("//SHOT.TGA"), 1)
    return os.path.join(directory, "a" * padding, "SHOT.TGA")


def copy_to(directory, source, name):
    """Copies the directory's picture `source` to `name`. Done from inside
    the directory: a name near the path limit is too long to be put after
    the directory's own path."""
    here = os.getcwd()
    os.chdir(directory)
    try:
        if os.path.dirname(name):
            os.makedirs(os.path.dirname(name), exist_ok=True)
        shutil.copy(source, name)
    finally:
        os.chdir(here)


class LongLines(E2ECase):
    """A line used to be read in 65-byte pieces: a long name became two
    names that do not open, and the animation lost the picture in silence."""

    def test_a_line_is_one_name_up_to_the_path_limit(self):
        # (case, the names of the pictures as listed, given the scratch directory)
        cases = [
            ("absolute path of 99 bytes", lambda work: [absolute_name(work, 99)]),
            ("70-byte name", lambda work: ["n" * 66 + ".TGA"]),
            ("name with spaces", lambda work: ["my shots/take one.tga"]),
            ("name of the path limit", lambda work: [deep_name(LONGEST_NAME)]),
            ("every line long", lambda work: [os.path.join(work, "b" * 120, "ONE.TGA"),
                                              os.path.join(work, "c" * 200, "TWO.TGA"),
                                              os.path.join(work, "d" * 70, "e" * 70, "THREE.TGA")]),
        ]
        pictures = scenes(320, 200, 3)
        for case, names_of in cases:
            with self.subTest(case):
                if WINDOWS and case == "name of the path limit":
                    self.skipTest("not under wine: it opens the name's absolute Linux path, longer than Linux takes")
                work = self.scratch()
                sources = write_numbered(work, "BLY", pictures)
                long_names = names_of(work)
                listed = []
                for i, name in enumerate(long_names):
                    copy_to(work, sources[i], name)
                    listed.append(name)
                listed += sources[len(long_names):]
                write_list(work, "shots.txt", listed, end="  \r\n")
                result = run(["@shots.txt", "reel"], work)
                self.assertSucceeded(result, "REEL.FLI")
                self.assertNotIn("Skipped", result.out)
                self.assertIn("**Processing frame %d of %d..." % (len(listed), len(listed)), result.out)
                check_animation(self, os.path.join(work, "REEL.FLI"), pictures[:len(listed)])

    def test_a_line_longer_than_a_path_is_refused_by_number(self):
        for lines, number in ((["BLY0001.TGA", "", "x" * PATH_MAX, "BLY0002.TGA"], 3),
                              (["x" * 100000], 1),
                              (["BLY0001.TGA"] * 5 + [deep_name(LONGEST_NAME) + "x"], 6)):
            with self.subTest(line=number, length=len(lines[-1])):
                work = self.scratch()
                write_numbered(work, "BLY", scenes(64, 40, 2))
                write_list(work, "shots.txt", lines)
                before = os.listdir(work)
                result = run(["@shots.txt", "reel"], work)
                self.assertStatus(result, 2)
                self.assertEqual(result.out, "Line %d of the image list is too long: a name may have at most %d "
                                 "characters.\n" % (number, LONGEST_NAME))
                self.assertNothingLeft(work, before)


class ListLength(E2ECase):
    """Frames are counted in 16 bits: a longer list was cut at 32,767 frames
    and reported as made."""

    def test_a_list_longer_than_an_animation_holds_is_refused(self):
        for lines in (MAX_LIST_FRAMES + 1, 70000):
            with self.subTest(lines=lines):
                work = self.scratch()
                write_numbered(work, "BLY", scenes(64, 40, 1))
                write_list(work, "many.txt", ["BLY0001.TGA"] * lines)
                before = os.listdir(work)
                result = run(["@many.txt", "reel"], work)
                self.assertStatus(result, 2)
                self.assertEqual(result.out, TOO_MANY)
                self.assertNothingLeft(work, before)

    def test_the_longest_list_is_taken_whole(self):
        # Lines that name no picture do not count; the run is stopped at its
        # first frame, once it has shown the count it works to.
        work = self.scratch()
        write_numbered(work, "BLY", scenes(64, 40, 1))
        write_list(work, "many.txt", ["BLY0001.TGA"] * MAX_LIST_FRAMES + ["GONE.TGA"] * 3)
        result = run(["@many.txt", "reel"], work, stdin=b"\x1by")
        self.assertStatus(result, 1)
        self.assertEqual(result.out.count("Skipped: GONE.TGA (does not open)\n"), 3)
        self.assertIn("**Processing frame 1 of %d..." % MAX_LIST_FRAMES, result.out)
        self.assertIn("Stop this compliation?", result.out)


class SkippedLines(E2ECase):
    """A line naming a file that does not open is skipped, and says so."""

    def test_each_skipped_line_says_so_once_before_the_work(self):
        work = self.scratch()
        pictures = scenes(320, 200, 2)
        names = write_numbered(work, "SHOT", pictures)
        os.mkdir(os.path.join(work, "folder.tga"))
        listed = ["missing.tga", names[1], "  lead space.tga", "folder.tga", names[0], "missing.tga"]
        write_list(work, "shots.txt", listed, end="\r\n")
        result = run(["@shots.txt", "reel"], work)
        self.assertSucceeded(result, "REEL.FLI")
        skipped = "".join("Skipped: %s (does not open)\n" % name
                          for name in ("missing.tga", "  lead space.tga", "folder.tga", "missing.tga"))
        self.assertTrue(result.out.startswith(skipped + BANNER), repr(result.out))
        self.assertEqual(result.out.count("Skipped"), 4)
        check_animation(self, os.path.join(work, "REEL.FLI"), [pictures[1], pictures[0]])

    def test_a_list_of_skipped_lines_only(self):
        work = self.scratch()
        write_list(work, "ghosts.txt", ["GONE0001.TGA", "", "GONE0002.TGA"])
        result = run(["@ghosts.txt", "reel"], work)
        self.assertStatus(result, 2)
        self.assertEqual(result.out, "Skipped: GONE0001.TGA (does not open)\n"
                                     "Skipped: GONE0002.TGA (does not open)\nNo frames in input file.\n")


class ListsReadOnce(E2ECase):
    """A list that can be read only once (a pipe, a FIFO) used to be counted
    and then found empty: "Read error on input file"."""

    def run_fed(self, work, args, feed, list_path=None):
        """Runs zorvex with the list written into a FIFO by a thread, or on
        standard input when no FIFO is named."""
        if list_path is None:
            return run(args, work, stdin=feed)
        os.mkfifo(list_path)

        def writer():
            with open(list_path, "wb") as f:
                f.write(feed)

        thread = threading.Thread(target=writer)
        thread.start()
        proc = subprocess.run(zorvex_command(args), cwd=work, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        thread.join(timeout=10)
        return checked(Result(exit_status(proc.returncode), proc.stdout.decode("latin-1"),
                              proc.stderr.decode("latin-1")))

    @posix_only("/dev/stdin and FIFOs are POSIX's")
    def test_a_list_from_a_pipe_or_a_fifo(self):
        for how in ("standard input", "FIFO"):
            with self.subTest(how):
                work = self.scratch()
                pictures = scenes(320, 200, 3)
                names = write_numbered(work, "BLY", pictures)
                feed = ("\n".join([names[2], "missing.tga", names[0], names[1]]) + "\n").encode()
                if how == "FIFO":
                    result = self.run_fed(work, ["@list.fifo", "reel"], feed, os.path.join(work, "list.fifo"))
                else:
                    result = self.run_fed(work, ["@/dev/stdin", "reel"], feed)
                self.assertSucceeded(result, "REEL.FLI")
                self.assertIn("Skipped: missing.tga (does not open)\n", result.out)
                self.assertNotIn("Read error", result.out)
                check_animation(self, os.path.join(work, "REEL.FLI"), [pictures[2], pictures[0], pictures[1]])


if __name__ == "__main__":
    unittest.main()
