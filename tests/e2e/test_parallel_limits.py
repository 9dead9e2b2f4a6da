"""The parallel run within the limits of the machine: threads that cannot
be started (a limit on processes or on address space), pictures that are
small files and take gigabytes once decoded, a disk that fills up. Every
worker count makes the serial run's animation, never aborts, and never
needs much more memory than the serial run does."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "bench"))
from e2e_support import (EARLIER, ZORVEX, E2ECase, Interactive, Result, check_binary, checked, exit_status,
                         noise_picture, peak_rss_kb, scenes, write_numbered)
from e2e_support import WINDOWS, posix_only, zorvex_command
from bomb_pictures import write_bomb
from growing_clips import FFMPEG, write_clips

PRLIMIT = "/usr/bin/prlimit"
SETPRIV = "/usr/bin/setpriv"
NOBODY = 65534

NONE_STARTED = "ZORVEX: no worker thread could be started; the frames are made one at a time.\n"
SOME_STARTED = re.compile(r"ZORVEX: only (\d+) of (\d+) worker threads could be started; the run goes on with \1\.\n")


def sanitized_binary():
    """A sanitizer's runtime maps terabytes of shadow and starts threads of
    its own: limits on address space and processes are not for it."""
    check_binary()
    with open(ZORVEX, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def run_with(prefix, args, cwd, timeout=300, binary=None):
    check_binary()
    command = [binary] + list(args) if binary else zorvex_command(args)
    done = subprocess.run(prefix + command, cwd=cwd, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    return checked(Result(exit_status(done.returncode), done.stdout.decode("latin-1"), done.stderr.decode("latin-1")))


def nobody(command):
    return [SETPRIV, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"] + command


def as_nobody(limit):
    return nobody([PRLIMIT, limit])


def copy_for_nobody(case):
    """The binary copied where user nobody can run it: the checkout may lie
    below a directory that user cannot enter (a home directory, a clone in
    a 0700 directory), and prlimit could not run it there (status 126). The
    run's directory needs no such copy: it is entered before the user
    changes."""
    where = tempfile.mkdtemp(prefix="zorvex-nobody-", dir="/tmp")
    case.addCleanup(shutil.rmtree, where, True)
    os.chmod(where, 0o755)
    copy = os.path.join(where, "zorvex")
    shutil.copy(ZORVEX, copy)
    os.chmod(copy, 0o755)
    if subprocess.run(nobody(["/usr/bin/test", "-x", copy]), capture_output=True).returncode != 0:
        case.skipTest("user nobody cannot run a program copied to %s" % where)
    return copy


# (limit, how it is set, how many of /J15's workers may start at most)
THREAD_LIMITS = [
    ("address space of 200 MB", lambda: [PRLIMIT, "--as=%d" % (200 << 20)], 14),
    ("one process for the user", lambda: as_nobody("--nproc=1"), 0),
    ("four processes for the user", lambda: as_nobody("--nproc=4"), 3),
]


@posix_only("the limits are set with prlimit and setpriv")
class ThreadLimits(E2ECase):
    def test_the_threads_that_start_do_the_work(self):
        if sanitized_binary():
            self.skipTest("a sanitizer build")
        work = self.scratch()
        os.chmod(work, 0o777)
        write_numbered(work, "BLY", scenes(160, 100, 16))
        as_root = os.geteuid() == 0 and os.access(SETPRIV, os.X_OK)
        binary = copy_for_nobody(self) if as_root else ZORVEX
        # /G starts threads for each of its two passes: the line comes once all the same.
        for options in ([], ["/G"]):
            serial = run_with([], ["16", "bly", "fun", "/J1"] + options, work)
            self.assertStatus(serial, 0)
            with open(os.path.join(work, "FUN.FLI"), "rb") as f:
                wanted = f.read()
            before = os.listdir(work)
            for what, limit, most in THREAD_LIMITS:
                with self.subTest(what, options=options):
                    prefix = limit()
                    if prefix[0] == SETPRIV and not as_root:
                        self.skipTest("another user's process limit needs root and setpriv")
                    os.remove(os.path.join(work, "FUN.FLI"))
                    result = run_with(prefix, ["16", "bly", "fun", "/J15"] + options, work, binary=binary)
                    self.assertStatus(result, 0)
                    self.assertEqual(result.out, serial.out)
                    some = SOME_STARTED.fullmatch(result.err)
                    if most == 0:
                        self.assertEqual(result.err, NONE_STARTED)
                    else:
                        self.assertTrue(result.err == NONE_STARTED or some, repr(result))
                        if some:
                            self.assertEqual(int(some.group(2)), 15)
                            self.assertLessEqual(int(some.group(1)), most)
                    with open(os.path.join(work, "FUN.FLI"), "rb") as f:
                        self.assertEqual(f.read(), wanted)
                    self.assertNothingLeft(work, before)


# Four copies of an interlaced 1-bit picture of 8,192 x 8,192: an 8 KB file
# whose preview (64 MiB) and whole decoded picture (256 MiB) are more than
# the budget's floor, so the workers read them one at a time.
BOMB_SIDE = 8192
BOMB_COPIES = 4
# What the workers hold besides the picture under way: their frames of
# 320 x 200 and the stacks and heaps of the threads.
WORKER_SLACK_KB = 32 * 1024


class PictureBudget(E2ECase):
    def bombs(self):
        work = self.scratch()
        write_bomb(os.path.join(work, "BOMB0001.png"), BOMB_SIDE, BOMB_SIDE, interlaced=True)
        for n in range(2, BOMB_COPIES + 1):
            shutil.copy(os.path.join(work, "BOMB0001.png"), os.path.join(work, "BOMB%04d.png" % n))
        return work

    def test_huge_pictures_take_the_memory_of_one(self):
        work = self.bombs()
        peaks, made = {}, {}
        for workers in ("/J1", "/J4"):
            name = "OUT" + workers[1:]
            peaks[workers] = peak_rss_kb([str(BOMB_COPIES), "bomb", name, workers], work, timeout=600)
            with open(os.path.join(work, name + ".FLI"), "rb") as f:
                made[workers] = f.read()
        print("\npeak RSS of %d interlaced %d x %d pictures: /J1 %d KB, /J4 %d KB" %
              (BOMB_COPIES, BOMB_SIDE, BOMB_SIDE, peaks["/J1"], peaks["/J4"]))
        self.assertEqual(made["/J4"], made["/J1"])
        self.assertLessEqual(peaks["/J4"], peaks["/J1"] + WORKER_SLACK_KB)

    @posix_only("signals are POSIX's; on Windows a console event ends a run (tests/platform)")
    def test_a_signal_ends_the_run_while_pictures_wait_their_turn(self):
        work = self.bombs()
        before = os.listdir(work)
        for number in (signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=number.name):
                session = Interactive([str(BOMB_COPIES), "bomb", "out", "/J4"], work)
                # Frame 1 is being read; the other three wait for the budget.
                session.wait_for("**Processing frame 1 of %d..." % BOMB_COPIES)
                session.signal(number)
                result = session.finish(timeout=60)
                self.assertEqual(result.status, 128 + number, result)
                self.assertNotIn("**Processing frame 2", result.out)
                self.assertNothingLeft(work, before)


# The clip of the hang: every worker count ends, with the serial run's bytes.
BIG_CLIP = ["-f", "lavfi", "-i", "testsrc2=s=4096x4096:r=10:d=1", "-c:v", "libx264", "-preset", "ultrafast"]
# The default worker count, several times over: what started first once
# took the whole budget, its picture not yet decoded, while the decoder's
# queue, full, held the pictures of the frames that waited for the budget.
HANG_RUNS = [None] * 5 + ["/J2", "/J3", "/J8"]
# Frames of 4,096 x 4,096, from the start and after five of 64 x 48.
GROWING_BIG_FRAMES = 10
GROWING_SMALL_FRAMES = 5
# Allocator noise between runs of the same large pictures, of which the
# lowest of two counts; one more frame of them side by side takes 96 MiB
# (before, the frames after small ones took some 400 MiB more).
GROWING_SLACK_KB = 128 * 1024


@posix_only("4096 x 4096 clips take minutes a run under wine, and the peak is read by GNU time of a Linux "
            "process; the waits are the same code on both systems")
class VideoBudget(E2ECase):
    """Frames of a video are read side by side within the budget of
    memory: a frame waits for its own picture to be decoded before it asks
    for its share, so no frame that holds a share waits for the decoder,
    and its share is reckoned from that picture's size, whatever the size
    of the clip's first."""

    def test_a_clip_of_4096_by_4096_ends_at_every_worker_count(self):
        work = self.scratch()
        done = subprocess.run([FFMPEG, "-v", "error", "-y"] + BIG_CLIP + ["big.mp4"], cwd=work, capture_output=True)
        self.assertEqual(done.returncode, 0, done.stderr.decode("latin-1"))
        serial = run_with([], ["big.mp4", "serial", "/F4096x4096", "/J1"], work)
        self.assertStatus(serial, 0)
        with open(os.path.join(work, "SERIAL.FLC"), "rb") as f:
            wanted = f.read()
        for n, workers in enumerate(HANG_RUNS):
            with self.subTest(run=n, workers=workers or "default"):
                result = run_with([], ["big.mp4", "fun", "/F4096x4096"] + ([workers] if workers else []), work,
                                  timeout=120)
                self.assertStatus(result, 0)
                self.assertEqual(result.out.replace("FUN.FLC", "SERIAL.FLC"), serial.out)
                with open(os.path.join(work, "FUN.FLC"), "rb") as f:
                    self.assertEqual(f.read(), wanted)

    def test_pictures_that_grow_take_what_they_take_from_the_start(self):
        work = self.scratch()
        big, growing = write_clips(work, GROWING_BIG_FRAMES, GROWING_SMALL_FRAMES)
        peaks = {clip: min(peak_rss_kb([clip, "out", "/J15"], work, timeout=600) for _ in range(2))
                 for clip in (big, growing)}
        print("\npeak RSS at /J15 of %d frames of 4096 x 4096: %d KB from the start, %d KB after %d of 64 x 48" %
              (GROWING_BIG_FRAMES, peaks[big], peaks[growing], GROWING_SMALL_FRAMES))
        self.assertLessEqual(peaks[growing], peaks[big] + GROWING_SLACK_KB)
        with open(os.path.join(work, "OUT.FLI"), "rb") as f:
            side_by_side = f.read()
        self.assertStatus(run_with([], [growing, "out", "/J1"], work), 0)
        with open(os.path.join(work, "OUT.FLI"), "rb") as f:
            self.assertEqual(f.read(), side_by_side)


# A file system of 1 MiB for the animation and the temporary files, the
# pictures elsewhere: 320 x 480 noise pictures, whose component files take
# 460,800 bytes at once and whose frames some 64,800 bytes of the animation.
DISK_BYTES = 1 << 20
DISK_FRAMES = 12
STATUS_LINE = re.compile(r"\*\*Processing frame (\d+) of %d\.\.\." % DISK_FRAMES)
COMPONENTS = ("red", "green", "blue")
# What a full disk may say, the lines after the frame's status line.
FULL_DISK_ENDINGS = [[name, "File truncated!"] for name in COMPONENTS + ("FUN.FLI",)] + \
    [["No room for frame 0 temp file"]]


@posix_only("the full disk is a file size limit (RLIMIT_FSIZE)")
class FullDisk(E2ECase):
    """The serial run meets the full disk with the component files of one
    frame; frames side by side have theirs at once, so the disk may fill
    sooner, and the writer may meet it with the animation. Every worker
    count stops with one of the same messages, after the frames before in
    order, and leaves the disk as it was."""

    def mount_small_disk(self, where):
        os.makedirs(where)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % DISK_BYTES, "tmpfs", where],
                              capture_output=True)
        if done.returncode != 0:
            self.skipTest("no tmpfs can be mounted here: %s" % done.stderr.decode("latin-1").strip())
        self.addCleanup(subprocess.run, ["umount", where], check=True)

    def test_a_full_disk_ends_every_worker_count_alike(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system needs root")
        work = self.scratch()
        os.makedirs(os.path.join(work, "PICS"))
        write_numbered(os.path.join(work, "PICS"), "BLY", [noise_picture(320, 480, seed) for seed in range(DISK_FRAMES)])
        disk = os.path.join(work, "disk")
        self.mount_small_disk(disk)
        with open(os.path.join(disk, "FUN.FLI"), "wb") as f:
            f.write(EARLIER)
        stops = {}
        for workers in ("/J1", "/J2", "/J15"):
            with self.subTest(workers):
                result = run_with([], [str(DISK_FRAMES), "../PICS/bly", "fun", workers], disk)
                self.assertStatus(result, 1)
                self.assertNotIn("successfully", result.out)
                lines = result.out.split("\n")
                frames = [int(m.group(1)) for m in map(STATUS_LINE.match, lines) if m]
                self.assertEqual(frames, list(range(1, len(frames) + 1)), repr(result))
                last = max(i for i, line in enumerate(lines) if STATUS_LINE.match(line))
                ending = [STATUS_LINE.sub("", lines[last])] + [line for line in lines[last + 1:] if line]
                self.assertIn(ending, FULL_DISK_ENDINGS, repr(result))
                stops[workers] = (frames[-1], ending)
                self.assertEqual(sorted(os.listdir(disk)), ["FUN.FLI"])
                with open(os.path.join(disk, "FUN.FLI"), "rb") as f:
                    self.assertEqual(f.read(), EARLIER)
        print("\nfull disk of %d KiB: %s" % (DISK_BYTES >> 10, "; ".join(
            "%s frame %d, %s" % (workers, frame, " / ".join(ending)) for workers, (frame, ending) in stops.items())))
        # One frame at a time, the component files are what fills it.
        self.assertIn(stops["/J1"][1][0], COMPONENTS)


if __name__ == "__main__":
    unittest.main()
