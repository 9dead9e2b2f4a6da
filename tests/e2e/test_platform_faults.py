"""The machine under a run, as users and other programs treat it: /V where
no one sees a window, signals ignored or sent by others, runs killed
outright, long names and deep directories, names that differ only in
case. Whatever happens, the user's directory is left as it was: no hidden
entry stays behind and an earlier animation survives byte for byte."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (EARLIER, PictureTemplateCase, E2ECase, Interactive, Result, SCRATCH_ROOT, ZORVEX, check_animation, check_binary,
                         checked, exit_status, run, scenes, write_numbered)
from e2e_support import WINDOWS, posix_only, zorvex_command

VGA_LINE = "VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n"
BANNER = "ZORVEX release 1.0s\n"


def hidden_entries(directory):
    return sorted(name for name in os.listdir(directory) if name.startswith(".zorvex-"))


class Session(Interactive):
    """A run started by any command (nohup, a shell), fed and read like
    Interactive's; `pid` is the zorvex process itself."""

    def __init__(self, command, cwd, env=None, stdin=subprocess.PIPE, pid_file=None):
        check_binary()
        self.proc = subprocess.Popen(command, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b""
        self.pid = self.proc.pid
        if pid_file:
            deadline = time.monotonic() + 30
            while not self._pid_written(pid_file):
                if time.monotonic() > deadline:
                    self.proc.kill()
                    raise AssertionError("the shell did not say which process it started")
                time.sleep(0.01)
            with open(pid_file) as f:
                self.pid = int(f.read())

    @staticmethod
    def _pid_written(pid_file):
        if not os.path.exists(pid_file):
            return False
        with open(pid_file) as f:
            return f.read().endswith("\n")

    def signal(self, number):
        os.kill(self.pid, number)


class LargeFrames(PictureTemplateCase):
    """Five pictures big enough that a frame takes a while, so a signal or a
    kill lands in the frame it aims at; an earlier FUN.FLI beside them. The
    runs aimed at work on one frame at a time (SERIAL): frames worked on side
    by side are mostly done by the time their status lines are out."""
    COUNT = 5
    SERIAL = "/J1"

    @classmethod
    def make_pictures(cls):
        return scenes(1920, 1080, cls.COUNT)

    def reference_animation(self):
        """The animation of a plain run of the five pictures."""
        if not hasattr(type(self), "reference"):
            work = self.scratch()
            for name in os.listdir(self.template):
                shutil.copy(os.path.join(self.template, name), work)
            self.assertSucceeded(run([str(self.COUNT), "bly", "plain"], work), "PLAIN.FLI")
            with open(os.path.join(work, "PLAIN.FLI"), "rb") as f:
                type(self).reference = f.read()
        return type(self).reference


# ---- /V without anyone to see the window ---------------------------------

def no_display_env(driver):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR")}
    if driver:
        env["SDL_VIDEODRIVER"] = driver
    return env


# (what SDL is told, what standard input is)
NO_DISPLAYS = [
    (None, "dev/null"),
    (None, "idle pipe"),
    ("offscreen", "dev/null"),
    ("offscreen", "idle pipe"),
    ("dummy", "idle pipe"),
]


class NoDisplay(E2ECase):
    def setUp(self):
        self.work = self.scratch()
        write_numbered(self.work, "BLY", scenes(64, 40, 3))
        with open(os.path.join(self.work, "BLY0002.TGA"), "rb") as f:
            whole = f.read()
        write_numbered(self.work, "CUT", scenes(64, 40, 2))
        with open(os.path.join(self.work, "CUT0002.TGA"), "wb") as f:
            f.write(whole[:len(whole) // 2])
        self.before = os.listdir(self.work)

    def start(self, args, driver, stdin):
        command = zorvex_command(args)
        env = no_display_env(driver)
        if stdin == "dev/null":
            return Session(command, self.work, env=env, stdin=subprocess.DEVNULL)
        # Open and silent for the whole run: a key could still come.
        return Session(command, self.work, env=env)

    def skip_if_a_screen_is_attached(self, driver):
        if driver is None and os.path.isdir("/dev/dri") and any(
                name.startswith("card") for name in os.listdir("/dev/dri")):
            self.skipTest("a graphics card is attached: SDL could show the window on it")

    def test_a_good_run_says_so_and_goes_on_in_text_mode(self):
        for driver, stdin in NO_DISPLAYS:
            with self.subTest(driver=driver, stdin=stdin):
                self.skip_if_a_screen_is_attached(driver)
                session = self.start(["3", "bly", "fun", "/v"], driver, stdin)
                result = session.finish(timeout=60)
                self.assertSucceeded(result, "FUN.FLI")
                self.assertTrue(result.out.startswith(VGA_LINE), repr(result))
                self.assertIn(BANNER, result.out)
                for frame in (1, 2, 3):
                    self.assertIn("**Processing frame %d of 3..." % frame, result.out)
                os.remove(os.path.join(self.work, "FUN.FLI"))
                self.assertNothingLeft(self.work, self.before)

    def test_a_failing_run_ends_with_its_message_in_text(self):
        for driver, stdin in NO_DISPLAYS:
            with self.subTest(driver=driver, stdin=stdin):
                self.skip_if_a_screen_is_attached(driver)
                session = self.start(["2", "cut", "fun", "/v"], driver, stdin)
                result = session.finish(timeout=60)
                self.assertStatus(result, 1)
                self.assertTrue(result.out.startswith(VGA_LINE), repr(result))
                self.assertIn("CUT0002.TGA\nFile truncated!\n", result.out)
                self.assertNotIn("successfully", result.out)
                self.assertNothingLeft(self.work, self.before)


# ---- signals --------------------------------------------------------------

def background_job_of_a_shell(args, pid_file):
    # A non-interactive shell starts a background job with SIGINT and
    # SIGQUIT ignored; `wait` hands back its status.
    return ["/bin/sh", "-c", '"$0" "$@" & echo $! > "%s"; wait $!' % pid_file, ZORVEX] + args


# (how the run is started, the signal that must not end it)
IGNORED_SIGNALS = [
    ("nohup", signal.SIGHUP),
    ("background job of a shell", signal.SIGINT),
    ("background job of a shell", signal.SIGQUIT),
]

# (signal, the status line after which it is sent): frame 1 while only the
# private directory exists, later ones with the unfinished animation too.
ENDING_SIGNALS = [
    (signal.SIGQUIT, "**Processing frame 1 of"),
    (signal.SIGQUIT, "**Processing frame 3 of"),
    (signal.SIGUSR1, "**Processing frame 2 of"),
    (signal.SIGUSR2, "**Processing frame 3 of"),
    (signal.SIGALRM, "**Processing frame 4 of"),
    (signal.SIGVTALRM, "**Processing frame 3 of"),
    (signal.SIGPROF, "**Processing frame 3 of"),
    (signal.SIGIO, "**Processing frame 3 of"),
    (signal.SIGXCPU, "**Processing frame 3 of"),
    (signal.SIGPWR, "**Processing frame 3 of"),
    (signal.SIGRTMIN, "**Processing frame 3 of"),
    (signal.SIGRTMAX, "**Processing frame 2 of"),
    # Sent by another process, not raised by a fault of the program.
    (signal.SIGSEGV, "**Processing frame 3 of"),
    (signal.SIGABRT, "**Processing frame 3 of"),
    (signal.SIGTRAP, "**Processing frame 3 of"),
]


@posix_only("signal dispositions are POSIX's")
class SignalDispositions(LargeFrames):
    def test_a_signal_ignored_at_start_stays_ignored(self):
        for how, number in IGNORED_SIGNALS:
            with self.subTest(how, signal=number.name):
                work, before = self.prepare()
                args = [str(self.COUNT), "bly", "fun"]
                if how == "nohup":
                    session = Session(["/usr/bin/nohup", ZORVEX] + args, work)
                else:
                    pid_file = os.path.join(self.scratch(), "pid")
                    session = Session(background_job_of_a_shell(args, pid_file), work, pid_file=pid_file)
                session.wait_for("**Processing frame 2 of")
                session.signal(number)
                session.wait_for("**Processing frame 3 of")
                session.signal(number)
                session.close_input()
                result = session.finish()
                self.assertSucceeded(result, "FUN.FLI")
                with open(os.path.join(work, "FUN.FLI"), "rb") as f:
                    self.assertEqual(f.read(), self.reference_animation())
                self.assertNothingLeft(work, before)

    def test_every_ending_signal_cleans_up(self):
        for number, marker in ENDING_SIGNALS:
            with self.subTest(number.name, at=marker):
                work, before = self.prepare()
                session = Session([ZORVEX, str(self.COUNT), "bly", "fun", self.SERIAL], work)
                session.wait_for(marker)
                # However late the signal, the run gets no further than its
                # next line: never to its end.
                session.hold_output()
                session.signal(number)
                result = session.finish()
                self.assertStatus(result, 128 + number)
                self.assertNotIn("successfully", result.out)
                self.assertNotIn("Stop this compliation?", result.out)
                self.assertLeftAsItWas(work, before)


# ---- runs killed outright ---------------------------------------------------

@posix_only("the run is killed with SIGKILL")
class KilledRuns(LargeFrames):
    def killed_at_frame_3(self, work, output):
        session = Session([ZORVEX, str(self.COUNT), "bly", output, self.SERIAL], work)
        session.wait_for("**Processing frame 3 of")
        session.hold_output()
        session.signal(signal.SIGKILL)
        self.assertEqual(session.finish().status, 128 + signal.SIGKILL)

    def test_the_next_run_removes_what_a_killed_run_left(self):
        # (where the killed run wrote its animation, the next run's output)
        for output, next_output in (("fun", "two"), ("out/fun", "out/two"), ("fun", "fun")):
            with self.subTest(output=output, next_output=next_output):
                work, before = self.prepare()
                os.mkdir(os.path.join(work, "out"))
                before.append("out")
                target_dir = os.path.join(work, os.path.dirname(output))
                self.killed_at_frame_3(work, output)
                # What it left: the private directory and, beside the
                # target, the unfinished animation.
                left_here = hidden_entries(work)
                left_beside = hidden_entries(target_dir)
                self.assertEqual(len(set(left_here) | set(left_beside)), 2, (left_here, left_beside))
                with open(os.path.join(work, "FUN.FLI"), "rb") as f:
                    self.assertEqual(f.read(), EARLIER)

                self.assertSucceeded(run([str(self.COUNT), "bly", next_output], work), next_output.upper() + ".FLI")
                self.assertEqual(hidden_entries(work), [])
                self.assertEqual(hidden_entries(target_dir), [])
                name = os.path.basename(next_output).upper() + ".FLI"
                with open(os.path.join(target_dir, name), "rb") as f:
                    self.assertEqual(f.read(), self.reference_animation())

    def test_a_live_run_keeps_its_entries(self):
        work, _ = self.prepare()
        os.mkdir(os.path.join(work, "out"))
        alive = Session([ZORVEX, str(self.COUNT), "bly", "out/one", self.SERIAL], work)
        alive.wait_for("**Processing frame 3 of")
        # Held still, so that it is certainly mid-way while the other runs:
        # however late the stop, the run waits to print its next line.
        alive.hold_output()
        alive.signal(signal.SIGSTOP)
        try:
            entries_here = hidden_entries(work)
            entries_beside = hidden_entries(os.path.join(work, "out"))
            self.assertEqual((len(entries_here), len(entries_beside)), (1, 1))
            self.assertSucceeded(run([str(self.COUNT), "bly", "out/two"], work), "OUT/TWO.FLI")
            self.assertEqual(hidden_entries(work), entries_here)
            self.assertEqual(hidden_entries(os.path.join(work, "out")), entries_beside)
        finally:
            alive.signal(signal.SIGCONT)
        alive.close_input()
        self.assertSucceeded(alive.finish(), "OUT/ONE.FLI")
        for name in ("ONE.FLI", "TWO.FLI"):
            with open(os.path.join(work, "out", name), "rb") as f:
                self.assertEqual(f.read(), self.reference_animation(), name)
        self.assertEqual(hidden_entries(work), [])
        self.assertEqual(hidden_entries(os.path.join(work, "out")), [])
        check_animation(self, os.path.join(work, "out", "ONE.FLI"), self.pictures)


# ---- long names and deep directories ---------------------------------------

# Output names (as given, before ".FLI" is added) whose file name is 242 to
# 255 bytes long, the longest a file system takes.
LONG_OUTPUTS = [
    ("242 bytes", "l" * 238),
    ("250 bytes", "l" * 246),
    ("255 bytes", "l" * 251),
    ("255 bytes with its extension", "l" * 251 + ".fli"),
]


class NameLimits(E2ECase):
    def setUp(self):
        self.pictures = scenes(64, 40, 3)

    def test_an_output_name_of_the_longest_length_is_written(self):
        work = self.scratch()
        write_numbered(work, "BLY", self.pictures)
        before = os.listdir(work)
        for what, output in LONG_OUTPUTS:
            with self.subTest(what):
                name = output.upper() if output.endswith(".fli") else output.upper() + ".FLI"
                with open(os.path.join(work, name), "wb") as f:
                    f.write(EARLIER)
                result = run(["3", "bly", output], work)
                self.assertSucceeded(result, name)
                check_animation(self, os.path.join(work, name), self.pictures)
                os.remove(os.path.join(work, name))
                self.assertNothingLeft(work, before)

    def test_a_name_too_long_for_the_file_system_is_refused_and_nothing_is_left(self):
        work = self.scratch()
        write_numbered(work, "BLY", self.pictures)
        before = os.listdir(work)
        result = run(["3", "bly", "l" * 252], work)
        self.assertStatus(result, 1)
        self.assertIn("Sorry, ZORVEX can't create:\n%s.FLI\n" % ("L" * 252), result.out)
        self.assertNothingLeft(work, before)

    @posix_only("the current directory is reached by openat steps past PATH_MAX")
    def test_a_deep_current_directory_works(self):
        # Paths of the current directory up to and beyond the longest one
        # the system takes at once (4,095 bytes): the absolute paths of the
        # temporary files are some 30 bytes longer still.
        for depth in (4060, 4080, 4090, 4300):
            with self.subTest(depth=depth):
                top = self.scratch()
                segment = "d" * 200
                steps = []
                here = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
                length = len(top)
                while length < depth:
                    part = segment[:min(200, depth - length - 1)] or "d"
                    os.mkdir(part, dir_fd=here)
                    inner = os.open(part, os.O_RDONLY | os.O_DIRECTORY, dir_fd=here)
                    os.close(here)
                    here = inner
                    steps.append(part)
                    length += 1 + len(part)
                for i, picture in enumerate(self.pictures):
                    fd = os.open("BLY%04d.TGA" % (i + 1), os.O_WRONLY | os.O_CREAT, dir_fd=here)
                    with os.fdopen(fd, "wb") as f:
                        picture.save(f, format="TGA")
                fd = os.open("FUN.FLI", os.O_WRONLY | os.O_CREAT, dir_fd=here)
                with os.fdopen(fd, "wb") as f:
                    f.write(EARLIER)

                def enter():
                    # One step at a time: the whole path is too long for one call.
                    for step in steps:
                        os.chdir(step)

                for args, status in ((["3", "bly", "two"], 0), (["3", "bly", "fun", "/Pnone"], 1)):
                    done = subprocess.run([ZORVEX] + args, cwd=top, preexec_fn=enter,
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
                    result = checked(Result(exit_status(done.returncode), done.stdout.decode("latin-1"),
                                            done.stderr.decode("latin-1")))
                    self.assertStatus(result, status)
                names = sorted(os.listdir(here))
                self.assertEqual(names, ["BLY0001.TGA", "BLY0002.TGA", "BLY0003.TGA", "FUN.FLI", "TWO.FLI"])
                fd = os.open("FUN.FLI", os.O_RDONLY, dir_fd=here)
                with os.fdopen(fd, "rb") as f:
                    self.assertEqual(f.read(), EARLIER)
                fd = os.open("TWO.FLI", os.O_RDONLY, dir_fd=here)
                copy = os.path.join(self.scratch(), "TWO.FLI")
                with os.fdopen(fd, "rb") as f, open(copy, "wb") as out:
                    out.write(f.read())
                check_animation(self, copy, self.pictures)
                os.close(here)


# ---- names that differ only in case ----------------------------------------

# (the files in the directory, the one the program must read as frame 2):
# the exact spelling first, else the first in byte order.
CASE_CASES = [
    (["BLY0002.TGA", "bly0002.tga", "Bly0002.TGA"], "BLY0002.TGA"),
    (["bly0002.tga", "Bly0002.tga", "bLY0002.TGA"], "Bly0002.tga"),
    (["bly0002.tga", "bly0002.TGA"], "bly0002.TGA"),
]


class CaseOfNames(E2ECase):
    def test_the_exact_spelling_else_the_first_in_byte_order(self):
        pictures = scenes(64, 40, 6)
        for present, chosen in CASE_CASES:
            with self.subTest(present=present):
                if WINDOWS and "BLY0002.TGA" not in present and len(present) > 1:
                    self.skipTest("not on Windows: a folder there holds one of the names that differ in case alone")
                work = self.scratch()
                write_numbered(work, "BLY", pictures[:3])
                os.remove(os.path.join(work, "BLY0002.TGA"))
                for i, name in enumerate(present):
                    pictures[3 + i].save(os.path.join(work, name), format="TGA")
                expected = [pictures[0], pictures[3 + present.index(chosen)], pictures[2]]
                self.assertSucceeded(run(["3", "bly", "fun"], work), "FUN.FLI")
                check_animation(self, os.path.join(work, "FUN.FLI"), expected)

    def test_a_backslash_separates_directories(self):
        pictures = scenes(64, 40, 2)
        work = self.scratch()
        os.makedirs(os.path.join(work, "Shots", "day1"))
        os.mkdir(os.path.join(work, "Out"))
        write_numbered(os.path.join(work, "Shots", "day1"), "bly", pictures)
        with open(os.path.join(work, "list.txt"), "w") as f:
            f.write("SHOTS\\DAY1\\BLY0001.TGA\nshots/Day1\\bly0002.tga\n")
        self.assertSucceeded(run(["@list.txt", "OUT\\FUN"], work), "OUT\\FUN.FLI")
        check_animation(self, os.path.join(work, "Out", "FUN.FLI"), pictures)
        self.assertEqual(sorted(os.listdir(work)), ["Out", "Shots", "list.txt"])


if __name__ == "__main__":
    unittest.main()
