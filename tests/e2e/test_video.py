"""Video clips as the source of an animation, `zorvex <video> <outfile>`:
clips made here by ffmpeg's command line, compared with the animation of
the same frames extracted by ffmpeg as PNG pictures; the timing of every
common rate and of a variable one; the refusals, the damaged clips and the
names that must never reach another file or protocol."""
import fractions
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (FFMPEG, SCRATCH_ROOT, ZORVEX, E2ECase, check_binary, decode_pillow, directory_state, read_layout,
                         require_tool, run)
from e2e_support import WINDOWS, earlier_animation, posix_only, zorvex_command

FFPROBE = "/usr/bin/ffprobe"
XVFB_RUN = "/usr/bin/xvfb-run"
STRACE = "/usr/bin/strace"
# A 10-picture MPEG-4 Part 2 AVI with a few bytes changed, which aborted the
# program inside FFmpeg 5.1's decoder.
DAMAGED_MPEG4 = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "video", "damaged-mpeg4.avi")


def ffmpeg(*args, cwd):
    require_tool(FFMPEG)
    done = subprocess.run([FFMPEG, "-v", "error", "-y"] + list(args), cwd=cwd, capture_output=True)
    if done.returncode != 0:
        raise AssertionError("ffmpeg %s failed: %s" % (" ".join(args), done.stderr.decode("latin-1")))


def make_clip(directory, name, source, rate, seconds, size="160x120", args=(), filters=None):
    """A clip of one of lavfi's test sources, its length set at the source."""
    source_filter = "%s=size=%s:rate=%s" % (source, size, rate)
    command = ["-f", "lavfi", "-t", str(seconds), "-i", source_filter]
    if filters:
        command += ["-vf", filters]
    ffmpeg(*(command + list(args) + [name]), cwd=directory)
    return name


def extract_pngs(directory, clip, decoder=(), passthrough=False):
    """Every picture of the clip as P0001.png... by ffmpeg; the names in order."""
    folder = os.path.join(directory, "png-" + clip.replace(".", "-"))
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)
    timing = ["-fps_mode", "passthrough"] if passthrough else []
    ffmpeg(*(list(decoder) + ["-i", clip] + timing + [os.path.join(folder, "P%04d.png")]), cwd=directory)
    return [os.path.join(folder, n) for n in sorted(os.listdir(folder))]


def write_list(directory, names, list_name="frames.txt"):
    with open(os.path.join(directory, list_name), "w") as f:
        f.write("".join(n + "\n" for n in names))
    return "@" + list_name


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def packet_times(directory, clip):
    """The presentation times of the clip's video packets, exact fractions
    of a second, in order, and the end of the last one's display."""
    require_tool(FFPROBE)
    done = subprocess.run([FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                           "stream=time_base:packet=pts,duration", "-of", "csv=p=0", clip],
                          cwd=directory, capture_output=True, text=True, check=True)
    lines = [l.strip().rstrip(",") for l in done.stdout.splitlines() if l.strip()]
    base = None
    packets = []
    for line in lines:
        fields = line.split(",")
        if "/" in fields[0]:
            base = fractions.Fraction(fields[0])
        else:
            packets.append((int(fields[0]), int(fields[1]) if len(fields) > 1 and fields[1] != "N/A" else 0))
    # The end as the program finds it: the last picture lasts its own
    # duration, or the mean spacing of those before it.
    packets.sort()
    first, last = packets[0][0], packets[-1][0]
    last_duration = packets[-1][1]
    if last_duration <= 0 and len(packets) > 1:
        last_duration = (last - first) // (len(packets) - 1)
    end = max([last + last_duration] + [pts + d for pts, d in packets if d > 0])
    times = [(pts - first) * base for pts, _ in packets]
    return times, (end - first) * base


def expected_sampling(times, end, delay):
    """What the animation shows: as many frames as the video lasts at
    `delay` 1/70 s, each the picture shown halfway through its time."""
    step = fractions.Fraction(delay, 70)
    count = max(1, int(end / step + fractions.Fraction(1, 2)))
    chosen = []
    for i in range(count):
        middle = (2 * i + 1) * step / 2
        chosen.append(max(j for j, t in enumerate(times) if t <= middle or j == 0))
    return chosen


def delay_ms(speed):
    """The /S milliseconds that give `speed` 1/70 s in the header."""
    return round(speed * 1000 / 70)


# (clip, lavfi source, rate, encoder arguments, ffmpeg's decoder, options):
# every kind of file the issue names, 8-bit, deeper and full-range pictures,
# BT.709, and alpha in three containers.
ALPHA_RIGHT = "if(lt(X,W/2),255,0)"
SAME_AS_PICTURES = [
    ("h264.mp4", "testsrc2", 14, ["-pix_fmt", "yuv420p", "-c:v", "libx264"], (), []),
    ("vp9.webm", "mandelbrot", 14, ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"], (), []),
    ("mjpeg.avi", "smptebars", 14, ["-c:v", "mjpeg"], (), ["/D"]),
    ("anim.gif", "testsrc2", 10, [], (), []),
    ("anim.apng", "mandelbrot", 14, ["-f", "apng"], (), []),
    ("bt709.mp4", "testsrc2", 10, ["-pix_fmt", "yuv420p", "-c:v", "libx264", "-colorspace", "bt709",
                                   "-color_primaries", "bt709", "-color_trc", "bt709"], (), []),
    ("full.mp4", "smptebars", 10, ["-pix_fmt", "yuvj420p", "-c:v", "libx264", "-color_range", "pc"], (), []),
    ("deep.mp4", "testsrc2", 10, ["-pix_fmt", "yuv420p10le", "-c:v", "libx264"], (), []),
    ("mov.mov", "testsrc2", 14, ["-c:v", "mjpeg"], (), []),
]
ALPHA_CLIPS = [
    ("alpha.webm", "testsrc2", 10, ["-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p"], ("-c:v", "libvpx-vp9"),
     "format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='%s'" % ALPHA_RIGHT),
    ("alpha.apng", "testsrc2", 10, ["-f", "apng"], (),
     "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='%s'" % ALPHA_RIGHT),
    ("alpha.gif", "testsrc2", 10, [], (),
     "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='%s',split[a][b];[a]palettegen=reserve_transparent=1[p];"
     "[b][p]paletteuse" % ALPHA_RIGHT),
    ("alpha.mov", "testsrc2", 10, ["-c:v", "qtrle", "-pix_fmt", "argb"], (),
     "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='%s'" % ALPHA_RIGHT),
]


class SameAsPictures(E2ECase):
    """A clip gives, byte for byte, the animation of its own frames written
    as PNG pictures by ffmpeg's command line: libswscale converts as ffmpeg
    does, and the frames go through the same resampling."""

    @classmethod
    def setUpClass(cls):
        cls.work = os.path.realpath(SCRATCH_ROOT or "/tmp")
        cls.work = tempfile.mkdtemp(prefix="zorvex-video-", dir=cls.work)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def assertSameAsPictures(self, clip, rate, decoder=(), options=()):
        names = extract_pngs(self.work, clip, decoder)
        speed = max(1, round(70 / rate))
        made = run([clip, "clip"] + list(options), self.work)
        self.assertSucceeded(made, "CLIP.FLI")
        self.assertIn("Animation: %d frames of %d/70 s" % (len(names), speed), made.out)
        pictures = run([write_list(self.work, names), "pics", "/S%d" % delay_ms(speed)] + list(options), self.work)
        self.assertSucceeded(pictures, "PICS.FLI")
        clip_bytes = read_bytes(os.path.join(self.work, "CLIP.FLI"))
        self.assertEqual(clip_bytes, read_bytes(os.path.join(self.work, "PICS.FLI")),
                         "%s %s: not the animation of its pictures" % (clip, options))
        return clip_bytes

    def test_every_kind_of_clip(self):
        for clip, source, rate, args, decoder, options in SAME_AS_PICTURES:
            with self.subTest(clip=clip):
                make_clip(self.work, clip, source, rate, 1, args=args)
                self.assertSameAsPictures(clip, rate, decoder, options)

    def test_alpha_feeds_the_transparent_entry(self):
        for clip, source, rate, args, decoder, filters in ALPHA_CLIPS:
            with self.subTest(clip=clip):
                make_clip(self.work, clip, source, rate, 1, args=args, filters=filters)
                transparent = self.assertSameAsPictures(clip, rate, decoder, ["/T7"])
                frame = decode_pillow(os.path.join(self.work, "CLIP.FLI"))[0]
                width, height = frame.size
                right = [frame.getpixel((x, y)) for x in range(width * 5 // 8, width, 7) for y in range(0, height, 7)]
                left = [frame.getpixel((x, y)) for x in range(0, width * 3 // 8, 7) for y in range(0, height, 7)]
                self.assertEqual(set(right), {7}, clip)
                self.assertNotIn(7, left, clip)
                opaque = run([clip, "clip"], self.work)
                self.assertSucceeded(opaque, "CLIP.FLI")
                self.assertNotEqual(read_bytes(os.path.join(self.work, "CLIP.FLI")), transparent)

    def test_odd_sizes_and_turned_pictures(self):
        # Lines of any length (libswscale's fast converters want aligned
        # rows), and the quarter turns a phone's clip asks for, which
        # ffmpeg's command line makes.
        for size in ("162x118", "161x121"):
            plain = "plain-%s.mp4" % size
            make_clip(self.work, plain, "testsrc2", 14, 1, size=size, args=["-pix_fmt", "yuv420p", "-c:v", "libx264"])
            for turn in (0, 90, 180, 270):
                with self.subTest(size=size, turn=turn):
                    clip = "turned-%s-%d.mp4" % (size, turn)
                    ffmpeg("-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=%d" % turn, clip, cwd=self.work)
                    self.assertSameAsPictures(clip, 14)

    def test_an_flc_counts_milliseconds(self):
        # 25 fps is 40 ms exactly in an FLC, where an FLI rounds it to 3/70 s;
        # an FLC read again leaves out its ring frame as an FLI does.
        make_clip(self.work, "pal.mp4", "testsrc2", 25, 1, size="320x240", args=["-c:v", "libx264"])
        names = extract_pngs(self.work, "pal.mp4")
        for options in (["/F"], ["/F640x480", "/D"], ["/F320x240", "/T0", "/G"]):
            with self.subTest(options=options):
                made = run(["pal.mp4", "clip"] + options, self.work)
                self.assertSucceeded(made, "CLIP.FLC")
                self.assertIn("Animation: 25 frames of 40 ms, 25.00 frames a second", made.out)
                pictures = run([write_list(self.work, names), "pics", "/S40"] + options, self.work)
                self.assertSucceeded(pictures, "PICS.FLC")
                self.assertEqual(read_bytes(os.path.join(self.work, "CLIP.FLC")),
                                 read_bytes(os.path.join(self.work, "PICS.FLC")), options)
        again = run(["CLIP.FLC", "again", "/F320x240"], self.work)
        self.assertSucceeded(again, "AGAIN.FLC")
        self.assertIn("Animation: 25 frames of 40 ms", again.out)

    def test_the_colour_matrix_is_the_clips(self):
        # The same pictures tagged BT.601 and BT.709 decode to other colours.
        made = []
        for matrix in ("bt470bg", "bt709"):
            clip = "matrix-%s.mp4" % matrix
            make_clip(self.work, clip, "smptebars", 10, 1, args=["-pix_fmt", "yuv420p", "-c:v", "libx264",
                                                                 "-colorspace", matrix])
            self.assertSameAsPictures(clip, 10)
            made.append(read_bytes(os.path.join(self.work, "CLIP.FLI")))
        self.assertNotEqual(made[0], made[1])

    def test_an_animation_of_its_own_read_again(self):
        make_clip(self.work, "own.mp4", "testsrc2", 14, 1, args=["-c:v", "libx264"])
        self.assertSucceeded(run(["own.mp4", "first"], self.work), "FIRST.FLI")
        first = os.path.join(self.work, "FIRST.FLI")
        names = extract_pngs(self.work, "FIRST.FLI")
        # ffmpeg shows the ring frame as a picture of its own: frame 0 again,
        # no picture of the animation.
        self.assertEqual(len(names), 15)
        self.assertEqual(read_bytes(names[0]), read_bytes(names[-1]))
        again = run(["FIRST.FLI", "again"], self.work)
        self.assertSucceeded(again, "AGAIN.FLI")
        self.assertIn("Animation: 14 frames of 5/70 s", again.out)
        pictures = run([write_list(self.work, names[:-1]), "pics"], self.work)
        self.assertSucceeded(pictures, "PICS.FLI")
        self.assertEqual(read_bytes(os.path.join(self.work, "AGAIN.FLI")),
                         read_bytes(os.path.join(self.work, "PICS.FLI")))
        self.assertEqual(read_layout(first).frames, read_layout(os.path.join(self.work, "AGAIN.FLI")).frames)


class Timing(E2ECase):
    """The default delay is the source's frame duration in 1/70 s; the
    animation lasts as long as the video, each frame the picture shown
    halfway through its time; /S sets another delay with the same sampling;
    a variable-rate clip is sampled by its timestamps."""

    def setUp(self):
        self.work = self.scratch()

    def assertSampled(self, clip, options, delay, label, shown=None):
        """`shown`: the times of the pictures ffmpeg shows and the end of
        the last one, where the packets' own times are not those."""
        times, end = shown or packet_times(self.work, clip)
        if delay is None:   # the mean duration of its pictures
            delay = max(1, int(end * 70 / len(times) + fractions.Fraction(1, 2)))
        chosen = expected_sampling(times, end, delay)
        names = extract_pngs(self.work, clip, passthrough=True)
        self.assertEqual(len(names), len(times), label)
        made = run([clip, "clip"] + options, self.work)
        self.assertSucceeded(made, "CLIP.FLI")
        self.assertIn("Animation: %d frames of %d/70 s" % (len(chosen), delay), made.out, label)
        layout = read_layout(os.path.join(self.work, "CLIP.FLI"))
        self.assertEqual((layout.frames, layout.speed), (len(chosen), delay), label)
        pictures = run([write_list(self.work, [names[j] for j in chosen]), "pics", "/S%d" % delay_ms(delay)],
                       self.work)
        self.assertSucceeded(pictures, "PICS.FLI")
        self.assertEqual(read_bytes(os.path.join(self.work, "CLIP.FLI")),
                         read_bytes(os.path.join(self.work, "PICS.FLI")), label)
        return made

    def test_common_rates(self):
        # rate: (delay in 1/70 s, frames of a 1.2 s clip)
        for rate, delay, frames in ((10, 7, 12), (14, 5, 17), (24, 3, 28), (25, 3, 28), (30, 2, 42), (60, 1, 84)):
            with self.subTest(rate=rate):
                clip = make_clip(self.work, "r%d.mp4" % rate, "testsrc2", rate, 1.2, args=["-c:v", "libx264"])
                made = self.assertSampled(clip, [], delay, "%d fps" % rate)
                self.assertIn("Animation: %d frames" % frames, made.out)
                self.assertIn("%.2f frames a second" % rate, made.out)

    def test_a_delay_of_its_own(self):
        clip = make_clip(self.work, "r30.webm", "testsrc2", 30, 1.5, args=["-c:v", "libvpx-vp9"])
        for ms, delay in ((100, 7), (250, 18), (10, 1)):
            with self.subTest(ms=ms):
                self.assertSampled(clip, ["/S%d" % ms], delay, "/S%d" % ms)

    def test_a_variable_rate(self):
        # Pictures dropped unevenly from a 30 fps source, kept at their times.
        clip = make_clip(self.work, "vfr.mkv", "testsrc2", 30, 1.5,
                         args=["-fps_mode", "vfr", "-c:v", "libx264"],
                         filters="select='lt(mod(n\\,7)\\,3)+between(n\\,20\\,26)'")
        times, _ = packet_times(self.work, clip)
        gaps = {times[i + 1] - times[i] for i in range(len(times) - 1)}
        self.assertGreater(len(gaps), 1, "the clip has a constant rate")
        self.assertSampled(clip, [], None, "variable rate")
        self.assertSampled(clip, ["/S29"], 2, "variable rate at 2/70 s")


    def test_pictures_an_edit_list_discards(self):
        # Cut without decoding, the clip starts at its key picture before
        # 0.5 s and its edit list has ffmpeg leave out the pictures before
        # the cut: they are neither counted nor shown (37 of 50 remain).
        make_clip(self.work, "a.mp4", "testsrc2", 25, 2, args=["-c:v", "libx264"])
        ffmpeg("-ss", "0.5", "-i", "a.mp4", "-c", "copy", "cut.mp4", cwd=self.work)
        shown = [fractions.Fraction(i, 25) for i in range(37)], fractions.Fraction(37, 25)
        made = self.assertSampled("cut.mp4", [], 3, "cut clip", shown)
        self.assertIn("25.00 frames a second (37 frames in 0:01.480)", made.out)
        self.assertIn("Animation: 35 frames of 3/70 s", made.out)

    def test_raw_streams_take_their_rate(self):
        # No container, no timestamps: the pictures follow one another at
        # the stream's own rate, as ffmpeg shows them.
        for clip, encoder in (("raw.h264", "libx264"), ("raw.hevc", "libx265")):
            with self.subTest(clip=clip):
                make_clip(self.work, clip, "testsrc2", 25, 2, args=["-c:v", encoder])
                shown = [fractions.Fraction(i, 25) for i in range(50)], fractions.Fraction(2)
                made = self.assertSampled(clip, [], 3, clip, shown)
                self.assertIn("25.00 frames a second (50 frames in 0:02.000)", made.out)
                self.assertIn("Animation: 47 frames of 3/70 s", made.out)

    def test_a_count_of_one_is_singular(self):
        # (clip, its line about the video, the animation's line)
        for clip, video, animation in (
                ("one.mp4", "10.00 frames a second (1 frame in 0:00.100)", "Animation: 1 frame of 7/70 s"),
                ("one.h264", "10.00 frames a second (1 frame in 0:00.100)", "Animation: 1 frame of 7/70 s"),
                ("one.gif", "10.00 frames a second (1 frame in 0:00.100)", "Animation: 1 frame of 7/70 s"),
                ("two.gif", "10.00 frames a second (2 frames in 0:00.200)", "Animation: 2 frames of 7/70 s")):
            with self.subTest(clip=clip):
                make_clip(self.work, clip, "testsrc2", 10, 0.2 if clip.startswith("two") else 0.1, size="64x48")
                made = run([clip, "out"], self.work)
                self.assertSucceeded(made, "OUT.FLI")
                self.assertIn("Video %s: " % clip, made.out)
                self.assertIn(video + "\n", made.out)
                self.assertIn(animation + ", ", made.out)
                self.assertNotIn(" 1 frames", made.out)


class Refusals(E2ECase):
    """A file that does not open as a video, and every name that would make
    libavformat read another file or use another protocol, is refused at the
    command line (status 2) with its own message; a clip damaged in the
    middle stops the run at its time in the video (status 1) and leaves the
    earlier animation as it was."""

    def setUp(self):
        self.work = self.scratch()
        make_clip(self.work, "clip.mp4", "testsrc2", 14, 1, args=["-c:v", "libx264"])

    def refused(self, args, *texts):
        before = sorted(os.listdir(self.work))
        result = run(args, self.work)
        self.assertStatus(result, 2)
        for text in texts:
            self.assertIn(text, result.out)
        self.assertEqual(sorted(os.listdir(self.work)), before)
        return result

    def test_files_that_are_no_video(self):
        with open(os.path.join(self.work, "notes.txt"), "w") as f:
            f.write("not a video\n")
        ffmpeg("-f", "lavfi", "-i", "sine=duration=1", "tone.wav", cwd=self.work)
        os.mkdir(os.path.join(self.work, "folder.mp4"))
        with open(os.path.join(self.work, "empty.mp4"), "w"):
            pass
        # FFmpeg 5.1 reads the container of an animated WebP, not its pictures.
        make_clip(self.work, "anim.webp", "testsrc2", 10, 0.5, args=["-c:v", "libwebp_anim"])
        # (operand, its message after "Sorry, ZORVEX can't read the video X: ")
        for name, words in (("missing.mp4", "No such file or directory"),
                            ("notes.txt", "not a video libavformat knows"),
                            ("empty.mp4", "the file is empty"),
                            ("tone.wav", "it holds no video stream"),
                            ("folder.mp4", "not a regular file"),
                            ("anim.webp", "its first picture does not decode")):
            with self.subTest(name=name):
                if WINDOWS and any(c in name for c in ':*'):
                    self.skipTest("not on Windows: a ':' is no character of a name there, and the refusal says so")
                self.refused([name, "out"], "Sorry, ZORVEX can't read the video %s: %s" % (name, words))

    def test_no_other_file_or_protocol(self):
        clip = os.path.join(self.work, "clip.mp4")
        with open(os.path.join(self.work, "list.m3u8"), "w") as f:
            f.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\nclip.mp4\n#EXTINF:1.0,\nfile:%s\n"
                    "#EXT-X-ENDLIST\n" % clip)
        with open(os.path.join(self.work, "list.ffconcat"), "w") as f:
            f.write("ffconcat version 1.0\nfile 'clip.mp4'\n")
        with open(os.path.join(self.work, "session.sdp"), "w") as f:
            f.write("v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\n"
                    "a=rtpmap:96 H264/90000\n")
        extract_pngs(self.work, "clip.mp4")
        for name, words in (("list.m3u8", "its format, hls, opens other files"),
                            ("list.ffconcat", "its format, concat, opens other files"),
                            ("session.sdp", "its format, sdp, opens other files"),
                            ("concat:clip.mp4|clip.mp4", "No such file"),
                            ("subfile,,start,0,end,100,,:clip.mp4", "No such file"),
                            ("http://127.0.0.1:9/clip.mp4", "No such file"),
                            ("pipe:0", "No such file"),
                            ("png-clip-mp4/P%04d.png", "No such file"),
                            ("png-clip-mp4/P*.png", "No such file")):
            with self.subTest(name=name):
                if WINDOWS and any(c in name for c in ':*'):
                    self.skipTest("not on Windows: a ':' is no character of a name there, and the refusal says so")
                self.refused([name, "out"], "Sorry, ZORVEX can't read the video %s: %s" % (name, words))

    def test_too_long_for_an_animation(self):
        make_clip(self.work, "long.mp4", "testsrc2", 1, 500, size="16x16", args=["-c:v", "libx264"])
        self.refused(["long.mp4", "out", "/S1"],
                     "The video long.mp4 lasts 8:20.000: at 1/70 s a frame that makes 35000 frames, "
                     "and an animation holds at most 32767.")

    def test_three_operands_are_no_clip_and_no_count(self):
        result = self.refused(["clip.mp4", "bly", "fun"], "Sorry, ZORVEX takes one video clip at a time, not 3 names.")
        self.assertNotIn("Invalid frame count.", result.out)

    def test_a_sound_track_is_named_and_left_out(self):
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
               "sine=duration=1", "-c:v", "libx264", "-c:a", "aac", "sound.mp4", cwd=self.work)
        made = run(["sound.mp4", "out"], self.work)
        self.assertSucceeded(made, "OUT.FLI")
        self.assertEqual(made.out.count("Its sound is ignored"), 1)
        silent = run(["clip.mp4", "out"], self.work)
        self.assertNotIn("sound", silent.out)

    def test_damage_in_the_middle_stops_at_its_time(self):
        earlier = os.path.join(self.work, "OUT.FLI")
        with open(earlier, "wb") as f:
            f.write(earlier_animation(b"the user's earlier animation"))
        data = bytearray(read_bytes(os.path.join(self.work, "clip.mp4")))
        for i in range(len(data) // 2, len(data) // 2 + 2000, 97):
            data[i] ^= 0x5A
        with open(os.path.join(self.work, "damaged.mp4"), "wb") as f:
            f.write(data)
        result = run(["damaged.mp4", "out"], self.work)
        self.assertStatus(result, 1)
        self.assertRegex(result.out, r"\nThe video damaged\.mp4 cannot be decoded at 0:00\.\d{3}: \S")
        self.assertNotIn("successfully created", result.out)
        self.assertEqual(read_bytes(earlier), earlier_animation(b"the user's earlier animation"))

    def test_a_damaged_gif_stops_the_run(self):
        # GIF's decoder hands out a picture whose data it could not read,
        # partly decoded, and its demuxer ends at a block it does not know
        # as if the file ended there: neither may make a short animation.
        make_clip(self.work, "whole.gif", "testsrc2", 10, 2)
        data = read_bytes(os.path.join(self.work, "whole.gif"))
        zeroed = bytearray(data)
        zeroed[4320:4520] = bytes(200)
        flipped = bytearray(data)
        for i in range(20000, 20010):
            flipped[i] ^= 0x55
        for name, damaged, at in (("g.gif", zeroed, r"0:00\.000"), ("later.gif", flipped, r"0:00\.[1-9]\d\d")):
            with self.subTest(clip=name):
                earlier = os.path.join(self.work, "OUT.FLI")
                self.assertSucceeded(run(["whole.gif", "out"], self.work), "OUT.FLI")
                before = read_bytes(earlier)
                with open(os.path.join(self.work, name), "wb") as f:
                    f.write(damaged)
                result = run([name, "out"], self.work)
                self.assertStatus(result, 1)
                self.assertRegex(result.out, r"\nThe video %s cannot be decoded at %s: \S" % (re.escape(name), at))
                self.assertNotIn("successfully created", result.out)
                self.assertEqual(read_bytes(earlier), before)

    def test_a_clip_cut_short_says_so(self):
        make_clip(self.work, "whole.webm", "testsrc2", 14, 2, args=["-c:v", "libvpx-vp9"])
        data = read_bytes(os.path.join(self.work, "whole.webm"))
        with open(os.path.join(self.work, "cut.webm"), "wb") as f:
            f.write(data[:len(data) * 2 // 3])
        result = run(["cut.webm", "out"], self.work)
        self.assertIn("Note: the file says it lasts 0:02.000, but its pictures end at", result.out)
        self.assertIn(result.status, (0, 1))


class DroppedClip(E2ECase):
    """A clip named alone, as a clip dropped on the program is, makes the
    animation beside it, named as the clip without its extension, and the
    run works in the clip's folder (a dropped clip's current directory is
    the desktop's choice); one whose animation would take its own name is
    refused and left as it was."""

    def test_the_animation_beside_the_clip(self):
        work = self.scratch()
        shots = os.path.join(work, "shots")
        os.mkdir(shots)
        make_clip(shots, "intro.mp4", "testsrc2", 14, 1, args=["-c:v", "libx264"])
        make_clip(work, "plain", "testsrc2", 10, 0.5, args=["-c:v", "libx264", "-f", "mp4"])
        self.assertSucceeded(run(["shots/intro.mp4", "named"], work), "NAMED.FLI")
        elsewhere = os.path.join(work, "elsewhere")
        os.mkdir(elsewhere)
        os.chmod(elsewhere, 0o555)   # a current directory the run is not to write in
        try:
            for clip, cwd, made in ((os.path.join(shots, "intro.mp4"), elsewhere, "shots/INTRO.FLI"),
                                    ("plain", work, "PLAIN.FLI")):
                with self.subTest(clip=clip):
                    result = run([clip], cwd)
                    self.assertStatus(result, 0)
                    self.assertIn("Velloscope file %s successfully created." % os.path.basename(made), result.out)
                    self.assertTrue(os.path.isfile(os.path.join(work, made)), sorted(os.listdir(work)))
                    self.assertEqual(os.listdir(elsewhere), [])
        finally:
            os.chmod(elsewhere, 0o755)
        self.assertEqual(sorted(os.listdir(shots)), ["INTRO.FLI", "intro.mp4"])
        self.assertEqual(read_bytes(os.path.join(work, "shots", "INTRO.FLI")),
                         read_bytes(os.path.join(work, "NAMED.FLI")))

    def test_a_clip_that_would_be_replaced(self):
        work = self.scratch()
        make_clip(work, "intro.mp4", "testsrc2", 10, 0.5, args=["-c:v", "libx264"])
        self.assertSucceeded(run(["intro.mp4", "own.fli"], work), "OWN.FLI")
        before = directory_state(work)
        result = run(["own.fli"], work)
        self.assertStatus(result, 2)
        self.assertIn("the animation would replace the clip own.fli", result.out)
        self.assertEqual(directory_state(work), before)
def opened_names(log_path):
    """The names every open call of an strace log asked for, as written."""
    names = []
    with open(log_path, encoding="latin-1") as f:
        for line in f:
            if "open" in line and '"' in line:
                names.append(line.split('"')[1])
    return names


def mlv_clip(frames, first, guid=0x5A0B5EED1234, with_header=True):
    """A Magic Lantern clip (or, without its RAWI block, one of the .m00 …
    files that go on with it) of 16 x 16 Bayer pictures, each of one level:
    frames `first` … `first + frames - 1`."""
    def block(kind, payload):
        return kind + struct.pack("<IQ", 16 + len(payload), 0) + payload
    magic = (b"MLVI" + struct.pack("<I", 52) + b"v2.0\0\0\0\0" +
             struct.pack("<QHHIHHIIII", guid, 0, 1, 0, 1, 0, frames, 0, 10, 1))
    raw_info = (struct.pack("<HHI", 16, 16, 1) + bytes(20) + struct.pack("<I", 16) + bytes(48) +
                struct.pack("<I", 0x2010100) + bytes(80))
    data = magic + (block(b"RAWI", raw_info) if with_header else b"")
    for n in range(first, first + frames):
        level = struct.pack("<H", 0x1000 + 0x3000 * n)
        data += block(b"VIDF", struct.pack("<IHHHHI", n, 0, 0, 0, 0, 0) + level * 256)
    return data


VOBSUB_INDEX = ("# VobSub index file, v7 (do not modify this line!)\nsize: 720x480\n"
                "palette: %s\nid: en, index: 0\ntimestamp: 00:00:01:000, filepos: 000000000\n"
                % ", ".join(["828282"] * 16))


@posix_only("the run's opens are counted with strace")
class OnlyTheNamedFile(E2ECase):
    """Formats that open files of their own beside the one named, by names
    they make from it, open none: the run opens the named file and nothing
    else, counted under strace, whatever the format."""

    def traced(self, work, args):
        require_tool(STRACE)
        check_binary()
        log = os.path.join(work, "..", os.path.basename(work) + ".strace")
        self.addCleanup(lambda: os.path.exists(log) and os.unlink(log))
        # LeakSanitizer cannot work under a tracer, and a sanitizer build
        # would end every traced run in its complaint.
        asan = ":".join(o for o in [os.environ.get("ASAN_OPTIONS", ""), "detect_leaks=0"] if o)
        done = subprocess.run([STRACE, "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log,
                               os.environ["ZORVEX_BINARY"]] + args, cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=120, env=dict(os.environ, ASAN_OPTIONS=asan))
        return done.returncode, done.stdout.decode("latin-1"), opened_names(log)

    def test_no_file_beside_the_named_one(self):
        # (what x.mp4 really is, the files beside it, the status, the
        # animation's frame count or the refusal's words)
        cases = (
            ("Magic Lantern clip", {"x.mp4": mlv_clip(2, 0), "x.m00": mlv_clip(2, 2, with_header=False),
                                    "x.m01": mlv_clip(1, 4, with_header=False)}, 0, 2),
            ("VobSub index", {"x.mp4": VOBSUB_INDEX.encode(), "x.sub": b"\0\0\1\xba" + bytes(2044),
                              "x.idx": VOBSUB_INDEX.encode()}, 2, "its format, vobsub, opens other files"),
        )
        for label, files, status, outcome in cases:
            with self.subTest(kind=label):
                work = self.scratch()
                for name, data in files.items():
                    with open(os.path.join(work, name), "wb") as f:
                        f.write(data)
                returned, out, names = self.traced(work, ["x.mp4", "out"])
                self.assertEqual(returned, status, out)
                siblings = [os.path.basename(n) for n in names if os.path.basename(n).lower().startswith("x.")]
                self.assertGreater(siblings.count("x.mp4"), 0, names)
                self.assertEqual(sorted(set(siblings)), ["x.mp4"], "%s: opened %s" % (label, siblings))
                if status == 0:
                    self.assertIn("Animation: %d frames" % outcome, out)
                    self.assertEqual(len(decode_pillow(os.path.join(work, "OUT.FLI"))), outcome)
                else:
                    self.assertIn(outcome, out)


class Options(E2ECase):
    """Every option does with a clip what it does with its pictures, and
    every worker count gives the same bytes."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="zorvex-video-", dir=SCRATCH_ROOT)
        make_clip(cls.work, "clip.webm", "mandelbrot", 14, 1, args=["-c:v", "libvpx-vp9"],
                  filters="format=yuva420p,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='%s'" % ALPHA_RIGHT)
        cls.names = extract_pngs(cls.work, "clip.webm", ("-c:v", "libvpx-vp9"))
        with open(os.path.join(cls.work, "game.col"), "wb") as f:
            f.write(bytes((i * 7 + c * 11) % 64 for i in range(256) for c in range(3)))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_each_option_as_for_pictures(self):
        for options in (["/D"], ["/G"], ["/Pgame.col"], ["/X0,240-255"], ["/T3"], ["/G", "/D", "/T250", "/X0-15"]):
            with self.subTest(options=options):
                made = run(["clip.webm", "clip"] + options, self.work)
                self.assertSucceeded(made, "CLIP.FLI")
                pictures = run([write_list(self.work, self.names), "pics", "/S71"] + options, self.work)
                self.assertSucceeded(pictures, "PICS.FLI")
                expected = read_bytes(os.path.join(self.work, "PICS.FLI"))
                self.assertEqual(read_bytes(os.path.join(self.work, "CLIP.FLI")), expected)
                for workers in (1, 2, 3, 8, 15):
                    again = run(["clip.webm", "clip", "/J%d" % workers] + options, self.work)
                    self.assertSucceeded(again, "CLIP.FLI")
                    self.assertEqual(read_bytes(os.path.join(self.work, "CLIP.FLI")), expected,
                                     "/J%d %s" % (workers, options))

    @posix_only("xvfb-run shows the window of a program for X11")
    def test_the_window(self):
        # /V on a display: the window shows every frame, one at a time.
        if not os.access(XVFB_RUN, os.X_OK):
            self.fail("xvfb-run is missing: scripts/test installs the xvfb package")
        run(["clip.webm", "plain"], self.work)
        env = dict(os.environ, SDL_VIDEODRIVER="x11")
        done = subprocess.run([XVFB_RUN, "-a", os.environ["ZORVEX_BINARY"], "clip.webm", "shown", "/V"],
                              cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True, env=env, timeout=300)
        self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1") + done.stderr.decode("latin-1"))
        self.assertEqual(read_bytes(os.path.join(self.work, "SHOWN.FLI")),
                         read_bytes(os.path.join(self.work, "PLAIN.FLI")))


# What the numbered form's look-up opens: BLY0001.TGA, 0003.PNG ...
NUMBERED_NAME = re.compile(r"\d{4}\.(tga|png)$", re.IGNORECASE)


@posix_only("the FIFO and the opens counted with strace")
class NoPictureNames(E2ECase):
    """A video's frames have no names. With workers, each frame looked up
    the numbered form's 0000.TGA, 0000.PNG ... in the working directory, so
    a FIFO of such a name held the run."""

    def test_a_run_with_workers_opens_no_numbered_picture(self):
        require_tool(STRACE)
        work = self.scratch()
        make_clip(work, "clip.mp4", "testsrc2", 10, 1)
        os.mkfifo(os.path.join(work, "0003.TGA"))
        for workers in ("/J2", "/J4", "/J15"):
            with self.subTest(workers):
                self.assertSucceeded(run(["clip.mp4", "fun", workers], work, timeout=60), "FUN.FLI")
                trace = os.path.join(work, "opens")
                # LeakSanitizer does not work under ptrace; the run above looked for leaks.
                env = dict(os.environ)
                env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
                done = subprocess.run([STRACE, "-f", "-qq", "-e", "trace=%file", "-o", trace, ZORVEX, "clip.mp4",
                                       "traced", workers], cwd=work, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=60, env=env)
                self.assertEqual(done.returncode, 0, done.stdout.decode("latin-1") + done.stderr.decode("latin-1"))
                with open(trace) as f:
                    names = re.findall(r'"((?:[^"\\]|\\.)*)"', f.read())
                self.assertIn("clip.mp4", [os.path.basename(n) for n in names])
                self.assertEqual([n for n in names if NUMBERED_NAME.search(n)], [])
                self.assertEqual(read_bytes(os.path.join(work, "TRACED.FLI")), read_bytes(os.path.join(work, "FUN.FLI")))


class Mutations(E2ECase):
    """Small clips of every kind, truncated and with bytes flipped: each
    run ends with a message or an animation Pillow reads, never a crash,
    a hang or a sanitizer's report."""

    def test_damaged_clips(self):
        work = self.scratch()
        corpus = [make_clip(work, "m.mp4", "testsrc2", 10, 0.5, size="64x48", args=["-c:v", "libx264"]),
                  make_clip(work, "m.webm", "testsrc2", 10, 0.5, size="64x48", args=["-c:v", "libvpx-vp9"]),
                  make_clip(work, "m.avi", "smptebars", 10, 0.5, size="64x48", args=["-c:v", "mjpeg"]),
                  make_clip(work, "m.gif", "testsrc2", 10, 0.5, size="64x48"),
                  make_clip(work, "m.apng", "testsrc2", 10, 0.5, size="64x48", args=["-f", "apng"])]
        self.assertSucceeded(run(["m.mp4", "own"], work), "OWN.FLI")
        corpus.append("OWN.FLI")
        chance = random.Random(16)
        for clip in corpus:
            data = read_bytes(os.path.join(work, clip))
            variants = [data[:cut] for cut in (0, 7, 64, len(data) // 3, len(data) - 1)]
            for _ in range(6):
                flipped = bytearray(data)
                for _ in range(chance.randint(1, 12)):
                    flipped[chance.randrange(len(flipped))] ^= 1 << chance.randrange(8)
                variants.append(bytes(flipped))
            for n, variant in enumerate(variants):
                name = "bad%d%s" % (n, os.path.splitext(clip)[1].lower())
                with open(os.path.join(work, name), "wb") as f:
                    f.write(variant)
                with self.subTest(clip=clip, variant=n):
                    result = run([name, "out"], work, timeout=120)
                    self.assertIn(result.status, (0, 1, 2), repr(result))
                    if result.status == 0:
                        self.assertGreater(len(decode_pillow(os.path.join(work, "OUT.FLI"))), 0)
                    else:
                        self.assertNotIn("successfully created", result.out)
                        self.assertRegex(result.out, r"(can't read the video|cannot be decoded|no longer opens)",
                                         repr(result))


class Damage(E2ECase):
    """An MPEG-4 Part 2 clip damaged anywhere, and one kept from a report
    (tests/data/video): no run ever aborts. A clip that cannot be read is refused
    (status 2) or stops the run (status 1) with its message, the earlier
    animation left as it was and nothing left behind; one whose damage does
    not show decodes."""

    EARLIER = earlier_animation(b"the user's earlier animation")

    def mutants(self, work):
        """(label, bytes): the clip that aborted, and a clip made here with
        bits flipped anywhere or only after its first picture (which fail
        in the middle of the run)."""
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", "clip.avi", cwd=work)
        data = read_bytes(os.path.join(work, "clip.avi"))
        require_tool(FFPROBE)
        positions = subprocess.run([FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pos",
                                    "-of", "csv=p=0", "clip.avi"], cwd=work, capture_output=True, text=True,
                                   check=True).stdout.split()
        second_picture = int(positions[1])
        chance = random.Random(23)
        cases = [("damaged-mpeg4.avi", read_bytes(DAMAGED_MPEG4))]
        for n in range(40):
            start = 0 if n < 20 else second_picture
            flipped = bytearray(data)
            for _ in range(chance.randint(1, 8)):
                flipped[chance.randrange(start, len(flipped))] ^= 1 << chance.randrange(8)
            cases.append(("%s %d" % ("anywhere" if n < 20 else "later", n), bytes(flipped)))
        return cases

    def test_damaged_mpeg4_never_aborts(self):
        work = self.scratch()
        endings = []
        for label, data in self.mutants(work):
            with self.subTest(clip=label):
                with open(os.path.join(work, "bad.avi"), "wb") as f:
                    f.write(data)
                with open(os.path.join(work, "OUT.FLI"), "wb") as f:
                    f.write(self.EARLIER)
                before = os.listdir(work)
                result = run(["bad.avi", "out"], work)
                endings.append(result.status)
                self.assertIn(result.status, (0, 1, 2), repr(result))
                self.assertNothingLeft(work, before)
                if result.status == 0:
                    self.assertGreater(len(decode_pillow(os.path.join(work, "OUT.FLI"))), 0)
                    continue
                self.assertRegex(result.out, r"(Sorry, ZORVEX can't read the video bad\.avi: \S|"
                                             r"\nThe video bad\.avi cannot be decoded at \d:\d\d\.\d{3}: \S)")
                self.assertNotIn("successfully created", result.out)
                self.assertEqual(read_bytes(os.path.join(work, "OUT.FLI")), self.EARLIER)
        # The table reaches both endings of damage: at the command line, and
        # in the middle of the run.
        self.assertIn(1, endings)
        self.assertIn(2, endings)


if __name__ == "__main__":
    unittest.main()
