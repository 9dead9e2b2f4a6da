"""Helpers of the end-to-end tests: scratch directories, running the zorvex
binary, pictures written by other programs, and FLI files decoded by
readers we did not write (Pillow and ffmpeg).

Run by /usr/bin/python3 (Debian's interpreter, which has python3-pil).
"""
import atexit
import math
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

try:
    from PIL import Image, ImageChops, ImageStat
except ImportError as missing:  # a missing tool must fail, never pass quietly
    raise SystemExit("the end-to-end tests need python3-pil (run scripts/test): %s" % missing)

ZORVEX = os.environ.get("ZORVEX_BINARY", "")
# The Windows build runs its zorvex.exe through an emulator (scripts/wine-run).
EMULATOR = os.environ.get("ZORVEX_EMULATOR", "")
WINDOWS = ZORVEX.lower().endswith(".exe")


def _scratch_root():
    """Where the tests' scratch directories go: the folder the build names;
    failing that, for the Windows program, a short folder of this test
    run's own in the host's /tmp, removed at its end (a Windows program's
    current directory holds 259 characters at most, which the build folder
    of a deep checkout passes, and each scratch directory is one); else the
    system's temporary folder."""
    named = os.environ.get("ZORVEX_E2E_SCRATCH")
    if named or not WINDOWS:
        return named or None
    root = tempfile.mkdtemp(prefix="zorvex-wine-", dir="/tmp")
    atexit.register(_remove_scratch_root, root)
    return root


# A scratch directory kept for a look after a failure keeps its root too.
_kept_scratch = []


def _remove_scratch_root(root):
    if not _kept_scratch:
        shutil.rmtree(root, ignore_errors=True)


SCRATCH_ROOT = _scratch_root()
FFMPEG = "/usr/bin/ffmpeg"
CONVERT = "/usr/bin/convert"  # ImageMagick itself, not a stand-in earlier on PATH
TIME = "/usr/bin/time"  # GNU time

FRAME_W, FRAME_H = 320, 200
FRAME_BYTES = FRAME_W * FRAME_H * 3

# Decoded frames are compared with their source pictures resampled to
# 320 x 200. A 256-colour palette, 6-bit components and a different
# resampling filter cost a few dB on smooth colourful pictures; a frame
# that is upside down, shifted, of the wrong picture or badly quantised
# falls far below this.
MIN_PSNR_DB = 27.0
MIN_PSNR_DB_16BIT = 26.5


def require_tool(path):
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        raise AssertionError("%s is missing: install it with scripts/test" % path)


def posix_only(reason):
    """Marks a test or a class that needs what only POSIX systems have: the
    Windows program's run skips it, saying why."""
    return unittest.skipIf(WINDOWS, "not on Windows: " + reason)


def zorvex_command(args):
    return ([EMULATOR] if EMULATOR else []) + [ZORVEX] + list(args)


def check_binary():
    if not ZORVEX or not os.access(ZORVEX, os.X_OK):
        raise AssertionError("ZORVEX_BINARY does not name the built zorvex program: %r" % ZORVEX)


class Result:
    def __init__(self, status, out, err, elapsed=0.0):
        self.status, self.out, self.err = status, out, err
        self.elapsed = elapsed

    def __repr__(self):
        return "status %d\n--- stdout ---\n%s\n--- stderr ---\n%s" % (self.status, self.out, self.err)


def checked(result):
    """A sanitizer build's report ends the run with status 1, the status of
    an ordinary failure: look for the report itself."""
    if "Sanitizer" in result.err or "runtime error:" in result.err:
        raise AssertionError("the sanitizer reported a fault:\n%s" % result.err)
    return result


def exit_status(returncode):
    # A shell shows 128 + n both for a process killed by signal n and for one
    # that exits with that number; both are the documented ending.
    return 128 - returncode if returncode < 0 else returncode


def _limits(fsize):
    def apply():
        if fsize is not None:
            import resource
            resource.setrlimit(resource.RLIMIT_FSIZE, (fsize, fsize))
    return apply


# The differential form of the end-to-end tests (ZORVEX_E2E_WORKERS="1,2,3,8",
# set by CTest for its e2e-workers.* tests): every run of the program that
# gets past its command line is run again with each of these worker counts
# (/J1 is the serial run), and must say, end and leave behind exactly what
# the first one did, whatever the test checks afterwards.
WORKER_COUNTS = [int(n) for n in os.environ.get("ZORVEX_E2E_WORKERS", "").split(",") if n.strip()]


def directory_state(directory):
    """Every file below the directory with a digest of its bytes."""
    import hashlib
    state = {}
    for root, dirs, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            if os.path.islink(path) or not os.path.isfile(path):
                state[os.path.relpath(path, directory)] = None
                continue
            with open(path, "rb") as f:
                state[os.path.relpath(path, directory)] = hashlib.sha1(f.read()).hexdigest()
    return state


def run(args, cwd, stdin=b"", timeout=120, fsize=None, env=None):
    """Runs zorvex to its end with `stdin` as the keys (then end of input)."""
    result = _run_once(args, cwd, stdin, timeout, fsize, env)
    asks_for_workers = any(str(a).upper().startswith("/J") for a in args)
    # A lone operand (a clip dropped on the program) takes no options.
    if WORKER_COUNTS and result.status != 2 and not asks_for_workers and len(args) > 1:
        made = directory_state(cwd)
        for workers in WORKER_COUNTS:
            again = _run_once(list(args) + ["/J%d" % workers], cwd, stdin, timeout, fsize, env)
            said = "%s with /J%d" % (" ".join(map(str, args)), workers)
            if (again.status, again.out) != (result.status, result.out):
                raise AssertionError("%s ended otherwise:\n%r\nagainst\n%r" % (said, again, result))
            if directory_state(cwd) != made:
                raise AssertionError("%s left other files than without /J" % said)
    return result


def _run_once(args, cwd, stdin, timeout, fsize, env):
    check_binary()
    start = time.monotonic()
    # The keys are in the pipe, and its writer gone, before the run starts:
    # written after it, they came at a moment of the scheduler's choosing,
    # and a loaded machine let the first frames pass before an ESC arrived.
    keys = _pipe_holding(stdin)
    proc = subprocess.Popen(zorvex_command(args), cwd=cwd, stdin=keys if keys is not None else subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=_limits(fsize), env=env)
    if keys is not None:
        os.close(keys)
    try:
        out, err = proc.communicate(None if keys is not None else stdin, timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        raise AssertionError("zorvex %s did not end within %d s\n%s" % (
            " ".join(args), timeout, out.decode("latin-1")))
    return checked(Result(exit_status(proc.returncode), out.decode("latin-1"), err.decode("latin-1"),
                          time.monotonic() - start))


PIPE_BUFFER_BYTES = 65536


def _pipe_holding(data):
    """The reading end of a pipe that holds `data` and has no writer left;
    None when it would not fit the pipe's buffer at once."""
    if len(data) >= PIPE_BUFFER_BYTES:
        return None
    read_end, write_end = os.pipe()
    os.write(write_end, data)
    os.close(write_end)
    return read_end


def peak_rss_kb(args, cwd, timeout=300):
    """The peak resident set of one zorvex run, in kilobytes, as GNU time
    reports it. (A child forked from this Python process would count the
    interpreter's pages as its own: the peak survives exec.)"""
    check_binary()
    require_tool(TIME)
    # In a sanitizer build, freed memory waits in a quarantine that grows
    # with every allocation: that is the sanitizer's memory, not the run's.
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "quarantine_size_mb=0",
                                                 "thread_local_quarantine_size_kb=0"]))
    report = os.path.join(cwd, ".peak-rss")
    done = subprocess.run([TIME, "-f", "%M", "-o", report] + zorvex_command(args), cwd=cwd, env=env,
                          stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    if done.returncode != 0:
        raise AssertionError("zorvex %s ended with %d:\n%s%s" % (" ".join(args), done.returncode,
                             done.stdout.decode("latin-1"), done.stderr.decode("latin-1")))
    with open(report) as f:
        kilobytes = int(f.read().split()[-1])
    os.remove(report)
    return kilobytes


STOP_QUESTION = "Stop this compliation?"


def asking_keys(key):
    """`key` (ESC or BACKSPACE) behind plain keys, fewer than the checks for
    keys in a frame of the big pictures the tests aim at, so that every frame
    has its turn."""
    return b"a" * 40 + key


class Interactive:
    """A run whose standard input stays open, so keys can be fed at a chosen
    moment (the program polls stdin for keys while it works)."""

    def __init__(self, args, cwd, typed_ahead=b""):
        """`typed_ahead`: keys already waiting on standard input when the
        program starts, however long the test takes to go on."""
        check_binary()
        keys_in, keys_out = os.pipe()
        os.write(keys_out, typed_ahead)
        self.proc = subprocess.Popen(zorvex_command(args), cwd=cwd, stdin=keys_in,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        os.close(keys_in)
        self.proc.stdin = os.fdopen(keys_out, "wb")
        self.out = b""

    def wait_for(self, text, timeout=60, count=1):
        """Reads the output until `text` is in it (`count` times)."""
        marker = text.encode("latin-1")
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while self.out.count(marker) < count:
            left = deadline - time.monotonic()
            if left <= 0:
                self.proc.kill()
                raise AssertionError("no %r on stdout within %d s:\n%s" % (text, timeout, self.out.decode("latin-1")))
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise AssertionError("zorvex ended before %r:\n%s" % (text, self.out.decode("latin-1")))
                self.out += chunk.replace(b"\0", b"")

    def send(self, keys):
        self.proc.stdin.write(keys)
        self.proc.stdin.flush()

    def question_in_frame(self, frame, key, status="**Processing frame "):
        """Waits for the program's question whether to stop, asked in the
        frame numbered `frame`, and leaves the program waiting for the
        answer. The session starts with asking_keys(key) typed ahead; a
        question that comes in an earlier frame is answered No, with the
        next asking keys behind it. The program uses up one plain key a
        check for keys, so the question comes where the work is, however
        slow the machine: no clock decides it. `status`: the start of the
        status lines that count the frames. Returns how many questions were
        answered No."""
        answered = 0
        while True:
            self.wait_for(STOP_QUESTION, count=answered + 1)
            asked_at = self.out.rindex(STOP_QUESTION.encode("latin-1"))
            line = self.out.rfind(status.encode("latin-1"), 0, asked_at)
            shown = int(self.out[line + len(status):].split()[0]) if line >= 0 else 0
            if shown == frame:
                return answered
            if shown > frame:
                raise AssertionError("the question came in frame %d, past frame %d:\n%s"
                                     % (shown, frame, self.out.decode("latin-1")))
            self.send(b"n" + asking_keys(key))
            answered += 1

    def hold_output(self):
        """Fills the pipe of the program's standard output, so that its next
        write waits until the test reads on (finish): whatever comes late, the
        program goes no further than the next line it prints. The filling is
        NUL bytes, which the program never prints and the reads leave out.
        Linux's: the pipe is opened again through /proc, non-blocking."""
        filler = os.open("/proc/%d/fd/1" % self.proc.pid, os.O_WRONLY | os.O_NONBLOCK)
        try:
            for size in (65536, 4096, 1):
                while True:
                    try:
                        os.write(filler, b"\0" * size)
                    except BlockingIOError:
                        break
        finally:
            os.close(filler)

    def close_input(self):
        """End of input: from now on no key waits."""
        self.proc.stdin.close()
        self.proc.stdin = None

    def signal(self, number):
        self.proc.send_signal(number)

    def finish(self, timeout=120):
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            raise AssertionError("zorvex did not end within %d s" % timeout)
        return checked(Result(exit_status(self.proc.returncode), (self.out + out.replace(b"\0", b"")).decode("latin-1"),
                              err.decode("latin-1")))


class E2ECase(unittest.TestCase):
    """A test case with scratch directories that are removed when it passes
    and kept (and named) when it fails, for a look at what was left."""

    def scratch(self):
        path = tempfile.mkdtemp(prefix="zorvex-e2e-", dir=SCRATCH_ROOT)
        self.addCleanup(self._remove_if_passed, path)
        return path

    def _remove_if_passed(self, path):
        outcome = getattr(self, "_outcome", None)
        failed = outcome is not None and not getattr(outcome, "success", True)
        if failed:
            _kept_scratch.append(path)
            print("\nkept scratch directory %s" % path)
        else:
            shutil.rmtree(path, ignore_errors=True)

    def assertStatus(self, result, status):
        self.assertEqual(result.status, status, repr(result))

    def assertNothingLeft(self, directory, before):
        """Nothing new in the directory, hidden entries included."""
        now = set(os.listdir(directory))
        self.assertEqual(sorted(now - set(before)), [], "left behind in %s" % directory)

    def assertSucceeded(self, result, output_name):
        self.assertStatus(result, 0)
        self.assertIn("\nVelloscope file %s successfully created.\n" % output_name, result.out)


# ---- pictures ----------------------------------------------------------

def scene(width, height, phase, alpha=False):
    """A smooth colourful picture: each component a sine of one gradient,
    the phase moves the colours so every frame of a sequence is distinct."""
    horizontal = Image.linear_gradient("L").rotate(90).resize((width, height), Image.BILINEAR)
    vertical = Image.linear_gradient("L").resize((width, height), Image.BILINEAR)
    radial = Image.radial_gradient("L").resize((width, height), Image.BILINEAR)

    def wave(turns, offset):
        return [int(127.5 + 127.5 * math.sin(2 * math.pi * turns * v / 255 + offset)) for v in range(256)]

    red = horizontal.point(wave(0.75, phase))
    green = vertical.point(wave(0.6, 1.3 * phase + 1.0))
    blue = radial.point(wave(0.9, 0.7 * phase + 2.0))
    if alpha:
        # The alpha channel is ignored by the program; give it content anyway.
        return Image.merge("RGBA", (red, green, blue, vertical.point(lambda v: 255 - v)))
    return Image.merge("RGB", (red, green, blue))


def scenes(width, height, count, alpha=False):
    return [scene(width, height, 0.8 * i, alpha) for i in range(count)]


def noise_picture(width, height, seed):
    """A picture no palette or byte-run encoding can shrink."""
    return Image.frombytes("RGB", (width, height), random.Random(seed).randbytes(width * height * 3))


def reference(picture):
    """The source resampled to the frame size, the way the program should."""
    rgb = picture.convert("RGB")
    shrinking = rgb.width >= FRAME_W and rgb.height >= FRAME_H
    return rgb.resize((FRAME_W, FRAME_H), Image.BOX if shrinking else Image.BILINEAR)


def save_pillow(picture, path, rle=False, top_down=False):
    options = {"orientation": 1 if top_down else -1}
    if rle:
        options["compression"] = "tga_rle"
    picture.save(path, format="TGA", **options)


def save_convert(picture, path, rle=False, top_down=False):
    # ImageMagick 6.9 marks its default output bottom-up but writes the top
    # line first: Pillow and ffmpeg both read such a file upside down, and
    # so must we. With -orient TopLeft it writes a correct top-down file.
    require_tool(CONVERT)
    png = path + ".src.png"
    picture.save(png)
    orient = ["-orient", "TopLeft"] if top_down else []
    subprocess.run([CONVERT, png] + orient + ["-compress", "RLE" if rle else "None", "TGA:" + path],
                   check=True, capture_output=True)
    os.remove(png)


def save_ffmpeg(picture, path, pix_fmt="bgr24", rle=True):
    require_tool(FFMPEG)
    png = path + ".src.png"
    picture.save(png)
    subprocess.run([FFMPEG, "-v", "error", "-y", "-i", png, "-pix_fmt", pix_fmt,
                    "-rle", "1" if rle else "0", "-f", "image2", "-c:v", "targa", path],
                   check=True, capture_output=True)
    os.remove(png)


def targa(width, height, depth=24, image_type=2, descriptor=0x20, pixels=None,
          id_field=b"", colour_map=(0, 0, 0, 0)):
    """A Targa file of our own, for pictures no other writer would make."""
    cmap_type, cmap_first, cmap_length, cmap_entry = colour_map
    header = struct.pack("<BBBHHBHHHHBB", len(id_field), cmap_type, image_type, cmap_first,
                         cmap_length, cmap_entry, 0, 0, width, height, depth, descriptor)
    if pixels is None:
        pixels = bytes((x * 7 + y * 3) & 0xFF for y in range(max(height, 0)) for x in range(width * depth // 8))
    return header + id_field + pixels


def read_back(directory, names):
    """The pictures as Pillow reads the files: what the program should see."""
    pictures = []
    for name in names:
        with Image.open(os.path.join(directory, name)) as picture:
            pictures.append(picture.convert("RGB"))
    return pictures


def write_numbered(directory, prefix, pictures, first=1, writer=save_pillow, **options):
    """Writes PREFIX0001.TGA ... (or from `first`) with the given writer."""
    names = []
    for i, picture in enumerate(pictures):
        name = "%s%04d.TGA" % (prefix, first + i)
        writer(picture, os.path.join(directory, name), **options)
        names.append(name)
    return names


def earlier_animation(body):
    """A file of the user's that begins as an FLI does (its size, then the
    magic 0xAF11 at offset 4): only an earlier animation is ever replaced,
    a file of another kind is refused before the work."""
    return struct.pack("<IH", 6 + len(body), 0xAF11) + body


# An animation of the user's that a failed, cancelled or signalled run must
# leave as it was, byte for byte.
EARLIER = earlier_animation(b"an earlier animation of the user's, kept byte for byte\n" * 40)


class PictureTemplateCase(E2ECase):
    """Pictures written once for the class (BLY0001.TGA ...) and copied into
    each test's scratch directory, optionally with an earlier FUN.FLI."""

    @classmethod
    def make_pictures(cls):
        raise NotImplementedError

    @classmethod
    def setUpClass(cls):
        cls.pictures = cls.make_pictures()
        cls.template = tempfile.mkdtemp(prefix="zorvex-e2e-", dir=SCRATCH_ROOT)
        write_numbered(cls.template, "BLY", cls.pictures)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)

    def prepare(self, earlier=True):
        """A scratch directory with the pictures (and FUN.FLI), and what it holds."""
        work = self.scratch()
        for name in os.listdir(self.template):
            shutil.copy(os.path.join(self.template, name), work)
        if earlier:
            with open(os.path.join(work, "FUN.FLI"), "wb") as f:
                f.write(EARLIER)
        return work, os.listdir(work)

    def assertLeftAsItWas(self, work, before):
        self.assertNothingLeft(work, before)
        with open(os.path.join(work, "FUN.FLI"), "rb") as f:
            self.assertEqual(f.read(), EARLIER, "the earlier animation was changed")

# ---- decoding the animation --------------------------------------------

class FliLayout:
    """The header fields and the frame sizes of an FLI file, read as bytes."""

    def __init__(self, data):
        (self.size, self.magic, self.frames, self.width, self.height, self.depth,
         self.flags, self.speed) = struct.unpack_from("<IHHHHHHH", data, 0)
        self.length = len(data)
        self.frame_sizes = []
        offset = 128
        while offset + 16 <= len(data):
            size, magic = struct.unpack_from("<IH", data, offset)
            if magic != 0xF1FA or size < 16:
                raise AssertionError("bad frame header at offset %d" % offset)
            self.frame_sizes.append(size)
            offset += size
        if offset != len(data):
            raise AssertionError("frames end at %d, file at %d" % (offset, len(data)))


def read_layout(path):
    with open(path, "rb") as f:
        return FliLayout(f.read())


def frame_chunks(path):
    """Every frame's chunks, read from the bytes: a list per frame of
    (chunk type, chunk data)."""
    with open(path, "rb") as f:
        data = f.read()
    frames, offset = [], 128
    while offset + 16 <= len(data):
        size, _, count = struct.unpack_from("<IHH", data, offset)
        chunks, at = [], offset + 16
        for _ in range(count):
            chunk_size, chunk_type = struct.unpack_from("<IH", data, at)
            chunks.append((chunk_type, data[at + 6:at + chunk_size]))
            at += chunk_size
        frames.append(chunks)
        offset += size
    return frames


def frame_palettes(path):
    """The palette in force at every frame, 6-bit (r, g, b) entries, as the
    colour chunks (type 11) build it up from frame 0 on. Pillow only applies
    frame 0's; this follows every frame's."""
    return palettes_of_chunks(frame_chunks(path), 11)


def palettes_of_chunks(frames, colour_type):
    """The palette in force at every frame of frames (each a list of
    (type, body) chunks), built up by its chunks of colour_type."""
    palette, palettes = [(0, 0, 0)] * 256, []
    for chunks in frames:
        for chunk_type, body in chunks:
            if chunk_type != colour_type:
                continue
            (packets,), at, index = struct.unpack_from("<H", body), 2, 0
            for _ in range(packets):
                index += body[at]
                count = body[at + 1] or 256
                at += 2
                for _ in range(count):
                    palette[index] = tuple(body[at:at + 3])
                    at += 3
                    index += 1
        palettes.append(list(palette))
    return palettes


def decode_pillow(path):
    """The frames as Pillow decodes them, palette-index pictures. Pillow
    applies only frame 0's colour chunk, so only frame 0's colours (and
    those of an animation whose palette never changes) are meaningful;
    the indices of every frame are."""
    frames = []
    with Image.open(path) as fli:
        if fli.format != "FLI":
            raise AssertionError("Pillow reads %s as %s" % (path, fli.format))
        for i in range(fli.n_frames):
            fli.seek(i)
            frames.append(fli.copy())
    return frames


def decode_ffmpeg(path):
    require_tool(FFMPEG)
    done = subprocess.run([FFMPEG, "-v", "error", "-i", path, "-fps_mode", "passthrough",
                           "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True)
    if done.returncode != 0 or done.stderr.strip():
        raise AssertionError("ffmpeg cannot decode %s: %s" % (path, done.stderr.decode("latin-1")))
    raw = done.stdout
    if len(raw) % FRAME_BYTES:
        raise AssertionError("ffmpeg gave %d bytes, not whole 320x200 frames" % len(raw))
    return [Image.frombytes("RGB", (FRAME_W, FRAME_H), raw[i:i + FRAME_BYTES])
            for i in range(0, len(raw), FRAME_BYTES)]


def mse(a, b):
    stat = ImageStat.Stat(ImageChops.difference(a.convert("RGB"), b.convert("RGB")))
    return sum(r * r for r in stat.rms) / 3


def psnr(a, b):
    error = mse(a, b)
    return float("inf") if error == 0 else 10 * math.log10(255 * 255 / error)


def check_animation(case, path, sources, min_psnr=MIN_PSNR_DB, unchecked=()):
    """The file holds the sources in order: header and frame layout; ffmpeg's
    frames each close to its own source and closer to it than to any other,
    and the ring frame, which ffmpeg decodes as one frame more, equal to
    frame 0; Pillow's frame 0 close to its source and Pillow's palette
    indices of every frame in agreement with ffmpeg's colours."""
    count = len(sources)
    layout = read_layout(path)
    case.assertEqual((layout.magic, layout.frames, layout.width, layout.height, layout.depth,
                      layout.flags, layout.speed), (0xAF11, count, 320, 200, 8, 3, 5))
    case.assertEqual(layout.size, layout.length)
    case.assertEqual(len(layout.frame_sizes), count + 1)
    wanted = [reference(s) for s in sources]

    def close_to_source(i, frame, reader):
        if i in unchecked:
            return
        quality = psnr(frame, wanted[i])
        case.assertGreaterEqual(quality, min_psnr, "%s frame %d: PSNR %.1f dB" % (reader, i, quality))
        for j, other in enumerate(wanted):
            if j not in unchecked and other.tobytes() != wanted[i].tobytes():
                case.assertLess(mse(frame, wanted[i]), mse(frame, other),
                                "%s frame %d looks more like picture %d" % (reader, i, j))

    ffmpeg = decode_ffmpeg(path)
    case.assertEqual(len(ffmpeg), count + 1, "ffmpeg decodes the ring frame as one frame more")
    case.assertEqual(ffmpeg[count].tobytes(), ffmpeg[0].tobytes(), "the ring frame leads back to frame 0")
    for i in range(count):
        close_to_source(i, ffmpeg[i], "ffmpeg")

    pillow = decode_pillow(path)
    case.assertEqual(len(pillow), count)
    close_to_source(0, pillow[0], "Pillow")
    for i, (indices, colours) in enumerate(zip(pillow, ffmpeg)):
        pairs = set(zip(indices.getdata(), colours.getdata()))
        case.assertEqual(len(pairs), len(set(indices.getdata())),
                         "frame %d: Pillow's pixels and ffmpeg's disagree" % i)
    return pillow


SIGNALS = {"SIGINT": signal.SIGINT, "SIGTERM": signal.SIGTERM, "SIGHUP": signal.SIGHUP}
