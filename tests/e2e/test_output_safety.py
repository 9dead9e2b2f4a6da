"""Nothing of the user's is replaced by the animation: not one of the run's
own inputs (told by the file a name leads to, not by the name), not a file
that is not an animation, not the user's other clip when a clip named alone
has two dots in its name. An output named .FLC is an FLC. What would fail at
the end of the run is said before its first frame, and truly."""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (EARLIER, FFMPEG, ZORVEX, E2ECase, Result, checked, directory_state, exit_status,
                         read_layout, require_tool, run, scenes, write_numbered)
from e2e_support import WINDOWS, posix_only, zorvex_command

SETPRIV = "/usr/bin/setpriv"
NOBODY = 65534
FIRST_FRAME = "**Processing frame 1 of"


def make_clip(directory, name, seconds=0.5, codec=None):
    require_tool(FFMPEG)
    if codec is None:
        codec = ("-c:v", "libvpx-vp9") if name.endswith(".webm") else ("-c:v", "libx264")
    subprocess.run([FFMPEG, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10",
                    "-t", str(seconds)] + list(codec) + [name], cwd=directory, check=True, capture_output=True)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def a_picture_folder(case, count=3):
    """A scratch directory with BLY0001.TGA... and seq/BLY0001.TGA..."""
    work = case.scratch()
    write_numbered(work, "BLY", scenes(64, 40, count))
    os.mkdir(os.path.join(work, "seq"))
    write_numbered(os.path.join(work, "seq"), "bly", scenes(64, 40, count))
    return work


def nobody_command(case, args):
    """The command that runs zorvex as a user whom the folders' permissions
    bind: root is bound by none. The binary is copied where that user may
    run it (the checkout may lie below a folder closed to others)."""
    if os.geteuid() != 0:
        return zorvex_command(args)
    if not os.access(SETPRIV, os.X_OK):
        case.skipTest("setpriv is missing: root cannot be made another user")
    where = tempfile.mkdtemp(prefix="zorvex-nobody-")
    case.addCleanup(shutil.rmtree, where, True)
    os.chmod(where, 0o755)
    copy = os.path.join(where, "zorvex")
    shutil.copy(ZORVEX, copy)
    os.chmod(copy, 0o755)
    return [SETPRIV, "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups", copy] + list(args)


def run_command(command, cwd):
    done = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return checked(Result(exit_status(done.returncode), done.stdout.decode("utf-8", "replace"),
                          done.stderr.decode("utf-8", "replace")))


def a_folder_for_nobody(case):
    """A scratch folder below /tmp, which every user may enter."""
    work = tempfile.mkdtemp(prefix="zorvex-e2e-")
    case.addCleanup(shutil.rmtree, work, True)
    os.chmod(work, 0o777)
    return work


# ---- the output is one of the inputs ----------------------------------------

# (case, what to make, arguments, the output as named, the input as named, what it is)
SAME_FILES = [
    ("the clip", "clip", ["clip.mp4", "clip.mp4"], "CLIP.MP4", "clip.mp4", "the video"),
    ("a numbered picture", None, ["3", "seq/bly", "seq/bly0002.tga"], "SEQ/BLY0002.TGA", "SEQ/BLY0002.TGA",
     "the picture"),
    ("the list file", "list", ["@shots.txt", "shots.txt"], "SHOTS.TXT", "shots.txt", "the image list"),
    ("a listed picture", "list", ["@shots.txt", "BLY0003.TGA"], "BLY0003.TGA", "BLY0003.TGA", "the picture"),
    ("the palette file", "palette", ["3", "bly", "fun.col", "/Pfun.col"], "FUN.COL", "FUN.COL",
     "the palette file"),
    ("a palette named otherwise", "palette", ["3", "bly", "./seq/../fun.col", "/Pfun"], "./SEQ/../FUN.COL",
     "FUN.COL", "the palette file"),
]


class SameFile(E2ECase):
    """Each run names one of its own inputs as its output: refused before
    any work (status 2), both named, and nothing in the folder touched."""

    def prepare(self, what):
        work = a_picture_folder(self)
        if what == "clip":
            make_clip(work, "clip.mp4")
        elif what == "list":
            write_bytes(os.path.join(work, "shots.txt"), b"BLY0001.TGA\nBLY0002.TGA\nBLY0003.TGA\n")
        elif what == "palette":
            write_bytes(os.path.join(work, "fun.col"), bytes(i % 64 for i in range(768)))
        return work

    def test_an_input_is_never_the_output(self):
        for label, what, args, output, source, kind in SAME_FILES:
            with self.subTest(label):
                work = self.prepare(what)
                before = directory_state(work)
                result = run(args, work)
                self.assertStatus(result, 2)
                self.assertIn("Outfile specification error: the animation %s would replace %s %s it is made "
                              "from; name the animation otherwise.\n" % (output, kind, source), result.out)
                self.assertNotIn("Creating Velloscope file", result.out)
                self.assertEqual(directory_state(work), before)

    @posix_only("links are made with os.link and os.symlink")
    def test_a_link_leads_to_the_same_file(self):
        work = a_picture_folder(self)
        os.link(os.path.join(work, "seq", "bly0003.TGA"), os.path.join(work, "hard.tga"))
        os.symlink(os.path.join("seq", "bly0001.TGA"), os.path.join(work, "soft.tga"))
        for output, source in (("hard.tga", "SEQ/BLY0003.TGA"), ("soft.tga", "SEQ/BLY0001.TGA")):
            with self.subTest(output):
                before = directory_state(work)
                result = run(["3", "seq/bly", output], work)
                self.assertStatus(result, 2)
                self.assertIn("would replace the picture %s it is made from" % source, result.out)
                self.assertEqual(directory_state(work), before)

    def test_another_file_of_the_same_bytes_is_no_input(self):
        # A copy is not the file itself: compared by identity, not by bytes.
        work = a_picture_folder(self)
        shutil.copy(os.path.join(work, "seq", "bly0001.TGA"), os.path.join(work, "copy.fli"))
        result = run(["3", "seq/bly", "copy.fli"], work)
        self.assertStatus(result, 2)
        self.assertNotIn("would replace", result.out)
        self.assertIn("COPY.FLI is a Targa picture, not an FLI or FLC animation", result.out)


# ---- an existing output that is no animation ---------------------------------

def flc_header(body=b"an earlier FLC of the user's"):
    return struct.pack("<IH", 6 + len(body), 0xAF12) + body


# (case, name, its bytes or how it is made, what the message calls it; None: replaced)
EXISTING_OUTPUTS = [
    ("a second clip", "holiday.mp4", "clip", "an MP4 or QuickTime video"),
    ("a VP9 clip in Matroska", "other.mkv", "vp9", "a Matroska or WebM video"),
    ("a list", "list.fli", b"BLY0001.TGA\r\nBLY0002.TGA\r\n", "a text file"),
    ("a UTF-8 note", "notes.fli", "Zörvex テスト\n".encode("utf-8"), "a text file"),
    ("a PNG picture", "shot.fli", b"\x89PNG\r\n\x1a\n" + b"\0" * 40, "a PNG picture"),
    ("a GIF picture", "anim.gif", b"GIF89a" + b"\0" * 40, "a GIF picture"),
    ("a Targa picture", "seq0001.tga", "targa", "a Targa picture"),
    ("a raw palette", "game.col", bytes(i % 64 for i in range(768)), "a raw palette file"),
    ("an AVI clip", "old.avi", b"RIFF\x10\0\0\0AVI LIST" + b"\0" * 40, "an AVI video"),
    ("bytes of no known kind", "data.fli", bytes([0, 1, 2, 3, 0xFE, 0xFF, 7, 8]), ""),
    ("an FLI cut short before its magic", "cut.fli", b"\x40\x00\x00\x00\x11", ""),
]


class NotAnAnimation(E2ECase):
    """An existing file of the output's name is replaced only when it is an
    earlier FLI or FLC animation (told by the magic at offset 4) or empty:
    any other is refused before the work, saying what it is, and kept."""

    def test_a_file_of_another_kind_is_kept(self):
        work = a_picture_folder(self)
        make_clip(work, "clip.mp4")
        for label, name, content, kind in EXISTING_OUTPUTS:
            with self.subTest(label):
                path = os.path.join(work, name)
                if content == "clip":
                    make_clip(work, name)
                elif content == "vp9":
                    make_clip(work, name, codec=("-c:v", "libvpx-vp9"))
                elif content == "targa":
                    shutil.copy(os.path.join(work, "BLY0001.TGA"), path)
                else:
                    write_bytes(path, content)
                before = directory_state(work)
                # Two clips dropped on the program: the second is the output.
                args = ["clip.mp4", name] if label == "a second clip" else ["3", "bly", name]
                result = run(args, work)
                self.assertStatus(result, 2)
                shown = name.upper() if "." in name[-4:] else name.upper() + ".FLI"
                what = kind + ", " if kind else ""
                self.assertIn("Outfile specification error: %s is %snot an FLI or FLC animation; it is left as "
                              "it was. Name the animation otherwise.\n" % (shown, what), result.out)
                self.assertNotIn("Video clip.mp4", result.out, "refused before the clip is looked at")
                self.assertEqual(directory_state(work), before)
                os.remove(path)

    def test_an_earlier_animation_or_an_empty_file_is_replaced(self):
        work = a_picture_folder(self)
        self.assertSucceeded(run(["3", "bly", "made"], work), "MADE.FLI")
        made = read_bytes(os.path.join(work, "MADE.FLI"))
        for label, content in (("an FLI of ours", made), ("an FLI's first bytes", EARLIER),
                               ("an FLC's first bytes", flc_header()), ("an empty file", b"")):
            with self.subTest(label):
                write_bytes(os.path.join(work, "FUN.FLI"), content)
                self.assertSucceeded(run(["3", "bly", "fun"], work), "FUN.FLI")
                self.assertEqual(read_bytes(os.path.join(work, "FUN.FLI")), made)

    @posix_only("a file no one may read is made with chmod and run as another user")
    def test_an_output_that_cannot_be_looked_at_is_kept(self):
        work = a_folder_for_nobody(self)
        write_numbered(work, "BLY", scenes(64, 40, 2))
        path = os.path.join(work, "FUN.FLI")
        write_bytes(path, b"the user's secret")
        os.chmod(path, 0o200)
        result = run_command(nobody_command(self, ["2", "bly", "fun"]), work)
        os.chmod(path, 0o600)
        self.assertStatus(result, 2)
        self.assertIn("Outfile specification error: FUN.FLI is there but does not open (Permission denied), so it "
                      "cannot be told an earlier animation; it is left as it was.\n", result.out)
        self.assertEqual(read_bytes(path), b"the user's secret")


# ---- the name of a clip named alone -----------------------------------------

# (clip, the animation it makes, the other file of the user's that stays)
DOTTED_CLIPS = [
    ("talk.mp4.webm", "TALK.MP4.FLI", "talk.mp4"),
    ("holiday.2023.mp4", "HOLIDAY.2023.FLI", "holiday.2023"),
    ("song.mp3.mkv", "SONG.MP3.FLI", "song.mp3"),
    ("intro.mp4", "INTRO.FLI", "intro"),
]


class LoneClipNames(E2ECase):
    """A clip named alone makes the clip's name without its last extension
    and with .FLI: never the name of another file of the user's."""

    def test_the_last_extension_alone_is_replaced(self):
        work = self.scratch()
        for clip, animation, other in DOTTED_CLIPS:
            with self.subTest(clip):
                make_clip(work, clip)
                write_bytes(os.path.join(work, other), b"the user's other file")
                result = run([clip], work)
                self.assertSucceeded(result, animation)
                self.assertEqual(read_layout(os.path.join(work, animation)).magic, 0xAF11)
                self.assertEqual(read_bytes(os.path.join(work, other)), b"the user's other file")


# ---- the output's extension and /F -------------------------------------------

class FlcByName(E2ECase):
    """An output named .FLC (in any case) is an FLC, as /F alone or with its
    size makes it, and a note says so; /F with an output named .FLI is a
    contradiction, refused."""

    def test_an_flc_name_makes_an_flc(self):
        work = a_picture_folder(self, 2)
        for args, made, size, noted in ((["cut.flc"], "CUT.FLC", (320, 200), True),
                                        (["Cut.Flc"], "CUT.FLC", (320, 200), True),
                                        (["cut.flc", "/F64x40"], "CUT.FLC", (64, 40), False),
                                        (["cut.flc", "/F"], "CUT.FLC", (320, 200), False)):
            with self.subTest(args=args):
                result = run(["2", "bly"] + args, work)
                self.assertSucceeded(result, made)
                note = "Note: %s is the name of an FLC: the animation is an FLC of 320 x 200, as /F makes it.\n" % made
                self.assertEqual(note in result.out, noted, repr(result))
                data = read_bytes(os.path.join(work, made))
                self.assertEqual(struct.unpack_from("<HHH", data, 4), (0xAF12, 2, size[0]))
                self.assertEqual(struct.unpack_from("<H", data, 10)[0], size[1])
                os.remove(os.path.join(work, made))

    def test_f_with_an_fli_name_is_refused(self):
        work = a_picture_folder(self, 2)
        before = directory_state(work)
        for output, option in (("cut.fli", "/F"), ("CUT.Fli", "/F64x40")):
            with self.subTest(output=output, option=option):
                result = run(["2", "bly", output, option], work)
                self.assertStatus(result, 2)
                self.assertIn("Outfile specification error: CUT.FLI is the name of an FLI, but /F writes an FLC; "
                              "name it CUT.FLC, or leave out /F.\n", result.out)
                self.assertEqual(directory_state(work), before)


# ---- what would fail at the end is said before the work -----------------------

class BeforeTheWork(E2ECase):
    """A palette file that does not open, an output whose folder is missing
    or closed, a name too long for the file system: each is said, truly and
    named, before the first frame, and nothing is left behind."""

    def test_each_is_said_before_the_first_frame(self):
        work = a_picture_folder(self, 2)
        long_name = "l" * 260
        cases = [
            (["/Pnothere"], "fun", "Can't open user-defined palette file\nNOTHERE.COL: No such file or directory\n"),
            ([], "nodir/fun", "Sorry, ZORVEX can't create:\nNODIR/FUN.FLI\nNo such file or directory\n"),
            ([], long_name, "Sorry, ZORVEX can't create:\n%s.FLI\nFile name too long\n" % long_name.upper()),
            ([], "BLY0001.TGA/fun", "Sorry, ZORVEX can't create:\nBLY0001.TGA/FUN.FLI\nNot a directory\n"),
        ]
        for options, output, said in cases:
            with self.subTest(output=output[:20], options=options):
                before = directory_state(work)
                result = run(["2", "bly", output] + options, work)
                self.assertStatus(result, 1)
                self.assertIn(said, result.out)
                self.assertNotIn(FIRST_FRAME, result.out)
                self.assertNotIn("Creating Velloscope file", result.out)
                self.assertEqual(directory_state(work), before)

    @posix_only("a folder closed to the run is made with chmod and run as another user")
    def test_a_folder_that_cannot_be_written(self):
        work = a_folder_for_nobody(self)
        write_numbered(work, "BLY", scenes(64, 40, 2))
        closed = os.path.join(work, "closed")
        os.mkdir(closed)
        write_bytes(os.path.join(closed, "FUN.FLI"), EARLIER)
        os.chmod(closed, 0o555)
        self.addCleanup(os.chmod, closed, 0o755)
        before = directory_state(work)
        result = run_command(nobody_command(self, ["2", "bly", "closed/fun"]), work)
        self.assertStatus(result, 1)
        self.assertIn("Sorry, ZORVEX can't create:\nCLOSED/FUN.FLI\nPermission denied\n", result.out)
        self.assertNotIn(FIRST_FRAME, result.out)
        self.assertEqual(directory_state(work), before)

    @posix_only("a folder closed to the run is made with chmod and run as another user")
    def test_a_clip_dropped_in_a_closed_folder_names_it(self):
        work = a_folder_for_nobody(self)
        clips = os.path.join(work, "clips")
        os.mkdir(clips)
        make_clip(clips, "intro.mp4")
        os.chmod(clips, 0o555)
        self.addCleanup(os.chmod, clips, 0o755)
        before = directory_state(work)
        result = run_command(nobody_command(self, [os.path.join(clips, "intro.mp4")]), work)
        self.assertStatus(result, 1)
        self.assertIn("Sorry, ZORVEX can't create:\nits temporary directory in %s\n" % clips, result.out)
        self.assertEqual(directory_state(work), before)

    @posix_only("a picture no one may read is made with chmod and run as another user")
    def test_a_picture_that_is_there_but_does_not_open_says_why(self):
        work = a_folder_for_nobody(self)
        write_numbered(work, "BLY", scenes(64, 40, 3))
        os.chmod(os.path.join(work, "BLY0002.TGA"), 0o200)
        result = run_command(nobody_command(self, ["3", "bly", "fun"]), work)
        self.assertStatus(result, 2)
        self.assertEqual(result.out, "\nSorry, ZORVEX can't read BLY0002.TGA: Permission denied.\n")


@unittest.skipUnless(WINDOWS, "a name's trailing space or dot is kept on Linux, and is a name of its own")
class WindowsNameEnds(E2ECase):
    """Windows drops a name's trailing spaces and dots: such an output would
    not be the file it spells, and is refused."""

    def test_a_trailing_space_or_dot_is_refused(self):
        work = a_picture_folder(self, 2)
        before = directory_state(work)
        for output, what in (("out.fli ", "a space"), ("out.", "a dot"), ("sub\\fun ", "a space")):
            with self.subTest(output=output):
                result = run(["2", "bly", output], work)
                self.assertStatus(result, 2)
                self.assertIn("Outfile specification error: \"%s\": it ends in %s, which Windows drops from a "
                              "file's name.\n" % (output, what), result.out)
                self.assertEqual(directory_state(work), before)


# ---- /V without a display -----------------------------------------------------

@posix_only("SDL's Windows backend prints nothing; a display is taken away by the environment")
class QuietWithoutDisplay(E2ECase):
    """/V where no window can open: the program says so and goes on in text
    mode, and what the window system's libraries print on their own (an
    XDG_RUNTIME_DIR that is not set) stays out of standard error."""

    def test_standard_error_holds_nothing_of_the_libraries(self):
        work = a_picture_folder(self, 2)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XDG_RUNTIME_DIR")}
        if os.path.isdir("/dev/dri") and any(n.startswith("card") for n in os.listdir("/dev/dri")):
            self.skipTest("a graphics card is attached: SDL could show the window on it")
        result = run(["2", "bly", "fun", "/V"], work, env=env)
        self.assertSucceeded(result, "FUN.FLI")
        self.assertTrue(result.out.startswith("VGA/MCGA not found -- Using normal video mode, ignoring mouse.\n"))
        self.assertEqual(result.err, "")


if __name__ == "__main__":
    unittest.main()
