"""How a run ends when it does not simply succeed: cancelled from the
keyboard, ended by a signal, out of disk space, or with nowhere to write;
and two runs at once. Every such ending leaves the user's directory as it
was: no animation file, an earlier one untouched, no temporary files."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (EARLIER, PictureTemplateCase, ZORVEX, E2ECase, Interactive, Result, SCRATCH_ROOT, SIGNALS, check_animation, checked,
                         exit_status, noise_picture, read_layout, run, scenes, write_numbered)
from e2e_support import WINDOWS, asking_keys, posix_only, zorvex_command

ESC, BACKSPACE = b"\x1b", b"\x08"
QUESTION = "\n>>Stop this compliation?\nY/N? "

# (frame, keys): the first key asks in that frame (counted from 0), the
# rest answer.
CANCELS = [
    (0, ESC + b"y"),
    (1, BACKSPACE + b"Y"),
    (3, ESC + b"q?y"),
]

ENDING_SIGNALS = [
    ("SIGTERM", "**Processing frame 1 of"),
    ("SIGINT", "**Processing frame 2 of"),
    ("SIGTERM", "**Processing frame 4 of"),
    ("SIGHUP", "**Processing frame 3 of"),
]


# The runs below that aim a key, a signal or a removal at a frame through
# its status line work on one frame at a time (/J1): frames worked on side
# by side are mostly done by the time their status lines are out. The
# parallel run's endings are in test_parallel.py.
SERIAL = "/J1"


class Endings(PictureTemplateCase):
    @classmethod
    def make_pictures(cls):
        # Pictures big enough that a frame takes a while (tens of
        # milliseconds): the keys arrive while the frame they aim at is
        # still being read and converted.
        return scenes(1920, 1080, 5)

    def test_confirmed_cancel_leaves_nothing(self):
        for frame, keys in CANCELS:
            with self.subTest(frame=frame):
                work, before = self.prepare()
                session = Interactive(["5", "bly", "fun", SERIAL], work, typed_ahead=asking_keys(keys[:1]))
                answered_no = session.question_in_frame(frame + 1, keys[:1])
                session.send(keys[1:])
                result = session.finish()
                self.assertStatus(result, 1)
                self.assertIn(QUESTION + "Yes\n", result.out)
                self.assertEqual(result.out.count(QUESTION + "No\n"), answered_no)
                self.assertNotIn("**Processing frame %d of" % (frame + 2), result.out,
                                 "the run went on after the answer")
                self.assertNotIn("successfully", result.out)
                self.assertLeftAsItWas(work, before)

    def test_answering_no_goes_on_to_the_same_animation(self):
        work, _ = self.prepare()
        self.assertSucceeded(run(["5", "bly", "plain"], work), "PLAIN.FLI")
        session = Interactive(["5", "bly", "fun", SERIAL], work, typed_ahead=asking_keys(ESC))
        # The plain keys before ESC are used up; the answer ignores x and CR.
        answered_no = session.question_in_frame(2, ESC) + 1
        session.send(b"x\rn")
        session.wait_for(QUESTION + "No\n", count=answered_no)
        session.close_input()
        result = session.finish()
        self.assertSucceeded(result, "FUN.FLI")
        self.assertEqual(result.out.count(QUESTION), answered_no)
        self.assertEqual(result.out.count(QUESTION + "No\n"), answered_no)
        with open(os.path.join(work, "FUN.FLI"), "rb") as a, open(os.path.join(work, "PLAIN.FLI"), "rb") as b:
            self.assertEqual(a.read(), b.read())

    @posix_only("signals are POSIX's; on Windows a console event ends a run (tests/platform)")
    def test_signals_end_the_run_like_a_cancel(self):
        for name, marker in ENDING_SIGNALS:
            with self.subTest(name, at=marker):
                work, before = self.prepare()
                session = Interactive(["5", "bly", "fun", SERIAL], work)
                session.wait_for(marker)
                # However late the signal, the run is still in that frame
                # or waits to print the next one's line.
                session.hold_output()
                session.signal(SIGNALS[name])
                result = session.finish()
                self.assertStatus(result, 128 + SIGNALS[name])
                self.assertNotIn("successfully", result.out)
                self.assertNotIn("Stop this compliation?", result.out, "a signal ends the run without asking")
                self.assertNotIn("**Processing frame %d of" % (int(marker.split()[2]) + 2), result.out,
                                 "the run went on past the frame the signal came in")
                self.assertLeftAsItWas(work, before)

    def test_list_picture_that_vanishes_during_the_run(self):
        work, _ = self.prepare()
        with open(os.path.join(work, "shots.txt"), "w") as f:
            f.write("BLY0001.TGA\nBLY0002.TGA\nBLY0003.TGA\n")
        before = os.listdir(work)
        session = Interactive(["@shots.txt", "fun", SERIAL], work)
        session.wait_for("**Processing frame 1 of 3")
        os.remove(os.path.join(work, "BLY0003.TGA"))
        result = session.finish()
        self.assertStatus(result, 1)
        self.assertIn("Read error on input file\n", result.out)
        self.assertIn("Skipped: BLY0003.TGA (does not open)\nRead error on input file\n", result.out)
        self.assertLeftAsItWas(work, set(before) - {"BLY0003.TGA"})

    def test_two_runs_at_once_in_one_directory(self):
        work = self.scratch()
        pictures = self.pictures[:4]
        write_numbered(work, "BLY", pictures)
        runs = [Interactive(["4", "bly", name], work) for name in ("one", "two")]
        for session, name in zip(runs, ("ONE.FLI", "TWO.FLI")):
            session.close_input()
            self.assertSucceeded(session.finish(), name)
        check_animation(self, os.path.join(work, "ONE.FLI"), pictures)
        with open(os.path.join(work, "ONE.FLI"), "rb") as a, open(os.path.join(work, "TWO.FLI"), "rb") as b:
            self.assertEqual(a.read(), b.read())
        self.assertEqual(sorted(os.listdir(work)), ["BLY%04d.TGA" % i for i in range(1, 5)] + ["ONE.FLI", "TWO.FLI"])


def smooth_320x200(count):
    return scenes(320, 200, count)


def tall_320x480(count):
    return scenes(320, 480, count)


def noise_320x200(count):
    return [noise_picture(320, 200, seed) for seed in range(count)]


# (what fills up, pictures, file size limit in bytes, the lines of the message)
# Frame 0 waits in a 64,768-byte file; a 320 x 200 picture's component files
# are 64,000 bytes, a 320 x 480 one's 153,600; a noise frame takes 64,800
# bytes of the animation file.
FULL_DISKS = [
    ("frame-0 file", smooth_320x200, 64500, ["No room for frame 0 temp file"]),
    ("component file", tall_320x480, 100000, [("red", "green", "blue"), "File truncated!"]),
    ("animation file", noise_320x200, 100000, ["FUN.FLI", "File truncated!"]),
]


class FullDisk(E2ECase):
    @posix_only("the full disk is a file size limit (RLIMIT_FSIZE)")
    def test_a_full_disk_is_reported_and_cleaned_up(self):
        for what, make, limit, message in FULL_DISKS:
            with self.subTest(what):
                work = self.scratch()
                write_numbered(work, "BLY", make(3))
                with open(os.path.join(work, "FUN.FLI"), "wb") as f:
                    f.write(EARLIER)
                before = os.listdir(work)
                result = run(["3", "bly", "fun"], work, fsize=limit)
                self.assertStatus(result, 1)
                lines = result.out.split("\n")
                found = [i for i, line in enumerate(lines) if line.endswith(message[-1])]
                self.assertTrue(found, repr(result))
                shown = lines[found[0] - len(message) + 1:found[0] + 1]
                for line, wanted in zip(shown, message):
                    # The first line may follow the frame status text on its line.
                    self.assertTrue(line.endswith(wanted), repr(result))
                self.assertNotIn("successfully", result.out)
                self.assertNothingLeft(work, before)
                with open(os.path.join(work, "FUN.FLI"), "rb") as f:
                    self.assertEqual(f.read(), EARLIER)

    def test_output_directory_that_does_not_exist(self):
        work = self.scratch()
        write_numbered(work, "BLY", scenes(64, 40, 2))
        before = os.listdir(work)
        result = run(["2", "bly", "nodir/fun"], work)
        self.assertStatus(result, 1)
        self.assertIn("Sorry, ZORVEX can't create:\nNODIR/FUN.FLI\n", result.out)
        self.assertNothingLeft(work, before)


# (case, arguments, status): where standard output goes, nothing can be written.
UNWRITABLE_OUTPUT = [
    ("success", ["2", "bly", "fun"], 1),
    ("success with a delay line", ["2", "bly", "fun", "/S100"], 1),
    ("failed conversion", ["2", "bly", "fun", "/Pnothere"], 1),
    ("refused command line", ["7", "bly", "fun"], 2),
]


@posix_only("standard output on /dev/full or closed is POSIX's")
class StandardOutput(E2ECase):
    """A run whose messages cannot be written (a full device, a pipe nobody
    reads) used to end with status 0: a success that cannot be told is a
    failure, as the core utilities have it."""

    def run_into(self, args, work, where):
        if where == "full device":
            out = os.open("/dev/full", os.O_WRONLY)
        else:
            reader, out = os.pipe()
            os.close(reader)
        try:
            done = subprocess.run([ZORVEX] + args, cwd=work, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=subprocess.PIPE, timeout=120)
        finally:
            os.close(out)
        return checked(Result(exit_status(done.returncode), "", done.stderr.decode("latin-1")))

    def test_output_that_cannot_be_written_is_no_success(self):
        for where in ("full device", "closed pipe"):
            for case, args, status in UNWRITABLE_OUTPUT:
                with self.subTest(where, case=case):
                    work = self.scratch()
                    write_numbered(work, "BLY", scenes(64, 40, 2))
                    result = self.run_into(args, work, where)
                    self.assertStatus(result, status)
                    if case.startswith("success"):
                        self.assertIn("write error on standard output", result.err)
                        # The animation itself is made whole.
                        self.assertEqual(read_layout(os.path.join(work, "FUN.FLI")).frames, 2)


if __name__ == "__main__":
    unittest.main()
