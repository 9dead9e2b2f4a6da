"""The frame delay /S<ms> through the binary: the header's speed in 1/70 s,
the line that tells the rate, and the delay as ffmpeg and Pillow read it."""
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import FFMPEG, E2ECase, decode_pillow, read_layout, require_tool, run, scenes, write_numbered

from PIL import Image

FFPROBE = "/usr/bin/ffprobe"

# (option, header speed, the line printed). The nearest whole 1/70 s, at
# least 1: 7 ms is 0.49 of one, 50 ms 3.5, 65,535 ms 4,587.45.
DELAYS = [
    ("/S1", 1, "Frame delay 1 ms: 1/70 s, 70.0 frames a second\n"),
    ("/s7", 1, "Frame delay 7 ms: 1/70 s, 70.0 frames a second\n"),
    ("/S22", 2, "Frame delay 22 ms: 2/70 s, 35.0 frames a second\n"),
    ("/S50", 4, "Frame delay 50 ms: 4/70 s, 17.5 frames a second\n"),
    ("/S71", 5, "Frame delay 71 ms: 5/70 s, 14.0 frames a second\n"),
    ("/S1000", 70, "Frame delay 1000 ms: 70/70 s, 1.0 frames a second\n"),
    ("/S000250", 18, "Frame delay 250 ms: 18/70 s, 3.9 frames a second\n"),
    ("/S65535", 4587, "Frame delay 65535 ms: 4587/70 s, 0.015 frames a second\n"),
]


def ffprobe_durations(path):
    """Every frame's duration in seconds as ffmpeg's demuxer gives it. Its
    probe does not take an FLI file whose speed is above 2,000 for one, so
    the format is named."""
    require_tool(FFPROBE)
    done = subprocess.run([FFPROBE, "-v", "error", "-f", "flic", "-select_streams", "v", "-show_entries",
                           "packet=duration_time", "-of", "csv=p=0", path], capture_output=True, text=True)
    if done.returncode != 0 or done.stderr.strip():
        raise AssertionError("ffprobe cannot read %s: %s" % (path, done.stderr))
    return [float(line) for line in done.stdout.split()]


def pillow_duration(path):
    with Image.open(path) as fli:
        return fli.info["duration"]


class FrameDelay(E2ECase):
    @classmethod
    def setUpClass(cls):
        require_tool(FFMPEG)

    def setUp(self):
        self.work = self.scratch()
        self.pictures = scenes(160, 100, 3)
        write_numbered(self.work, "BLY", self.pictures)
        self.plain = run(["3", "bly", "plain"], self.work)
        self.assertSucceeded(self.plain, "PLAIN.FLI")
        with open(os.path.join(self.work, "PLAIN.FLI"), "rb") as f:
            self.plain_bytes = f.read()

    def test_the_delay_becomes_the_header_speed(self):
        plain = read_layout(os.path.join(self.work, "PLAIN.FLI"))
        for option, speed, line in DELAYS:
            with self.subTest(option):
                result = run(["3", "bly", "slow", option], self.work)
                self.assertSucceeded(result, "SLOW.FLI")
                self.assertEqual(result.out.count("Frame delay"), 1)
                self.assertTrue(result.out.startswith(line + "\n\nZORVEX release"), repr(result.out))
                path = os.path.join(self.work, "SLOW.FLI")
                layout = read_layout(path)
                self.assertEqual(layout.speed, speed)
                self.assertEqual(layout.frame_sizes, plain.frame_sizes)
                with open(path, "rb") as f:
                    data = f.read()
                # Only the speed field (offset 16) differs from the run without /S.
                self.assertEqual(data[:16] + data[18:], self.plain_bytes[:16] + self.plain_bytes[18:])
                durations = ffprobe_durations(path)
                self.assertEqual(len(durations), 4, "three frames and the ring frame")
                for duration in durations:
                    self.assertAlmostEqual(duration, speed / 70, places=5)
                self.assertEqual(pillow_duration(path), speed * 1000 // 70)
                self.assertEqual(len(decode_pillow(path)), 3)

    def test_without_the_option_nothing_changes(self):
        self.assertNotIn("Frame delay", self.plain.out)
        self.assertEqual(read_layout(os.path.join(self.work, "PLAIN.FLI")).speed, 5)
        self.assertEqual(pillow_duration(os.path.join(self.work, "PLAIN.FLI")), 71)
        for duration in ffprobe_durations(os.path.join(self.work, "PLAIN.FLI")):
            self.assertAlmostEqual(duration, 5 / 70, places=5)
        # 71 ms is the default's five 1/70 s: the same file, byte for byte.
        result = run(["3", "bly", "same", "/S71"], self.work)
        self.assertSucceeded(result, "SAME.FLI")
        with open(os.path.join(self.work, "SAME.FLI"), "rb") as f:
            self.assertEqual(f.read(), self.plain_bytes)

    def test_the_last_delay_counts_in_every_form(self):
        with open(os.path.join(self.work, "shots.txt"), "w") as f:
            f.write("BLY0001.TGA\nBLY0002.TGA\n")
        for args, speed in ((["3", "bly", "last", "/S1000", "/D", "/s100"], 7),
                            (["@shots.txt", "last", "/S20", "/V"], 1)):
            with self.subTest(args=args):
                env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
                env["SDL_VIDEODRIVER"] = "x11"  # no display server: /V runs in text mode
                result = run(args, self.work, env=env)
                self.assertSucceeded(result, "LAST.FLI")
                self.assertEqual(result.out.count("Frame delay"), 1)
                self.assertEqual(read_layout(os.path.join(self.work, "LAST.FLI")).speed, speed)


if __name__ == "__main__":
    unittest.main()
