"""The commands the README and the manual page show work as shown.

Every README block fenced as ```sh, and every example block of the manual
page (as groff sets it), is run line by line as a shell runs it, in a scratch
folder that holds the pictures, clips and palettes its commands name, with
`zorvex` on the PATH. Each command must succeed; what some recipes make is
checked further (a recipe that ends well can still make garbage: a WebP
recipe once wrote each frame's changed part alone). Commands that cannot run
here (builds, installs, servers, players) are left out by name, saying why;
```bat blocks are Windows' cmd. A new tag, or a command this file checks
that the documents no longer show, fails the test.

Commands shown inside the text (`zorvex 27 bly fun` in the README, bold
on the manual page) are listed in INLINE with the status they end
with, each run alone; one the documents show and INLINE does not name fails
the test, so that it gets a status or a reason.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (CONVERT, FFMPEG, SCRATCH_ROOT, WORKER_COUNTS, ZORVEX, E2ECase, Image,
                         check_animation, check_binary, posix_only, require_tool)

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(ROOT, "README.md")
PAGE = os.path.join(ROOT, "doc", "zorvex.1")
MAKE_PICTURES = os.path.join(ROOT, "tools", "make-pictures")
PYTHON = "/usr/bin/python3"
GROFF = "/usr/bin/groff"
# The manual page's examples are set 14 columns in (the text 7, .RS 7 more).
DISPLAY_INDENT = 14
BASH = "/bin/bash"

# Commands that a test cannot run, by how they begin, and why.
NOT_RUN = [
    ("scripts/demo", "installs packages and builds a copy of its own"),
    ("scripts/test", "runs the test suite this test is part of"),
    ("scripts/build-windows", "a cross build of its own, which scripts/test runs and tests under wine"),
    ("scripts/build-web", "a build of its own, which scripts/test runs and tests in chromium"),
    ("scripts/release", "packs the builds of scripts/build-windows and scripts/build-web"),
    ("sudo ", "needs root and installs into the system"),
    ("apt-get ", "installs packages"),
    ("cmake --install", "installs the checkout's build; the tests run the build under test"),
    ("python3 -m http.server", "serves the page until stopped; tests/web serves it for its own tests"),
    ("ffplay ", "plays in a window until it is closed"),
]
# Fenced blocks of these languages are shown, not run.
NOT_RUN_LANGUAGES = {"bat": "Windows' cmd", "": "a synopsis or the program's output, not commands"}


def readme_blocks():
    """(language, line number, commands) of each fenced block."""
    blocks, current = [], None
    with open(README, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            fence = re.match(r"^```(\S*)\s*$", line)
            if fence and current is None:
                current = (fence.group(1), number, [])
            elif fence:
                blocks.append((current[0], current[1], commands_of(current[2], current[1] + 1)))
                current = None
            elif current is not None:
                current[2].append(line)
    if current is not None:
        raise AssertionError("README.md: the block from line %d is not closed" % current[1])
    return blocks


def rendered_page():
    """The manual page as groff sets it for a reader (lines long enough not
    to wrap a command), each line as its text and its runs of bold text:
    the page's own conditions (a form of the page for Windows) are groff's
    to settle, not this test's."""
    require_tool(GROFF)
    done = subprocess.run([GROFF, "-man", "-Tutf8", "-P-c", "-rLL=250n", PAGE], capture_output=True)
    if done.returncode != 0:
        raise AssertionError("groff cannot set the manual page: %s" % done.stderr.decode("latin-1"))
    lines = []
    for line in done.stdout.decode("utf-8").split("\n"):
        # grotty's old scheme: a bold character is struck twice, X\bX.
        # Bold followed at once by italic is a form to fill in (the
        # synopsis's "zorvex @listfile"), not a command.
        bold = [re.sub(r"(.)\x08\1", r"\1", m.group(0))
                for m in re.finditer(r"(?:(.)\x08\1)+(?: (?:(.)\x08\2)+)*", line)
                if not line.startswith("_\x08", m.end())]
        lines.append((re.sub(r"(.)\x08\1", r"\1", re.sub(r"_\x08(.)", r"\1", line)), bold))
    return lines


def page_blocks():
    """The commands of the manual page's EXAMPLES, set apart from the text
    by their indent, as the reader sees them."""
    blocks, current, in_examples = [], None, False
    for number, (text, _) in enumerate(rendered_page(), 1):
        if text and not text.startswith(" "):
            in_examples = text == "EXAMPLES"
            continue
        display = in_examples and text.startswith(" " * DISPLAY_INDENT)
        if display and current is None:
            current = (number, [])
        if display:
            current[1].append(text.strip())
        elif current is not None:
            blocks.append(("sh", current[0], commands_of(current[1], current[0])))
            current = None
    return blocks


def commands_of(lines, first_number):
    """(line number, command) for each command, continued lines joined."""
    commands, pending = [], None
    for offset, line in enumerate(lines):
        if pending is not None:
            pending = (pending[0], pending[1] + "\n" + line)
        elif line.strip():
            pending = (first_number + offset, line)
        if pending is not None and not pending[1].endswith("\\"):
            commands.append(pending)
            pending = None
    if pending is not None:
        commands.append(pending)
    return commands


def reason_not_run(command):
    for start, reason in NOT_RUN:
        if command.lstrip().startswith(start):
            return reason
    return None


# ---- what the commands need ---------------------------------------------

def six_bit_palette(seed):
    return bytes((i * (3 + seed) + c * 21) % 64 for i in range(256) for c in range(3))


def jasc_palette():
    rows = ["%d %d %d" % ((i * 5) % 256, (i * 11) % 256, (255 - i) % 256) for i in range(256)]
    return "JASC-PAL\r\n0100\r\n256\r\n" + "\r\n".join(rows) + "\r\n"


def ffmpeg(*args):
    require_tool(FFMPEG)
    subprocess.run([FFMPEG, "-v", "error", "-y"] + list(args), check=True, capture_output=True)


def clip(path, codec):
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:duration=1", "-c:v", codec,
           "-pix_fmt", "yuv420p", path)


def animated_webp(path):
    """A box moving over a still background: the encoder stores each frame
    after the first as the small rectangle that changed."""
    ffmpeg("-f", "lavfi", "-i",
           "color=c=navy:s=160x120:d=1:r=10[bg];color=c=yellow:s=30x30:r=10[fg];"
           "[bg][fg]overlay=x='20+t*80':y=30:shortest=1[out0]",
           "-c:v", "libwebp_anim", "-lossless", "1", "-loop", "0", path)


def make_inputs(folder):
    """Every file a command of the documents reads."""
    subprocess.run([PYTHON, MAKE_PICTURES, "--count", "27", "--size", "160x100", "--prefix", "BLY",
                    "--out", folder], check=True, capture_output=True)
    bly = sorted(n for n in os.listdir(folder) if n.startswith("BLY"))
    with open(os.path.join(folder, "blytut.mvi"), "w") as f:
        f.write("".join(n + "\n" for n in bly[:8]))
    for name, seed in (("FUN.COL", 0), ("game.col", 4)):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(six_bit_palette(seed))
    with open(os.path.join(folder, "game.pal"), "w", newline="") as f:
        f.write(jasc_palette())
    seq = os.path.join(folder, "seq")
    os.mkdir(seq)
    for name in bly[:12]:
        shutil.copy(os.path.join(folder, name), seq)
    shots = os.path.join(folder, "shots")
    os.mkdir(shots)
    for i, name in enumerate(bly[:6]):
        with Image.open(os.path.join(folder, name)) as picture:
            if i % 2:
                picture.save(os.path.join(shots, "shot%d.tga" % i))
            else:
                picture.convert("RGBA").save(os.path.join(shots, "shot%d.png" % i))
    with open(os.path.join(folder, "shots.txt"), "w") as f:
        f.write("".join("shots/%s\n" % n for n in sorted(os.listdir(shots))))
    clip(os.path.join(folder, "intro.mp4"), "libx264")
    clip(os.path.join(shots, "intro.mp4"), "libx264")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264",
           "-pix_fmt", "yuv420p", os.path.join(folder, "a.mp4"))
    clip(os.path.join(folder, "clip.mp4"), "libx264")
    clip(os.path.join(folder, "intro.webm"), "libvpx-vp9")
    clip(os.path.join(folder, "clip.webm"), "libvpx-vp9")
    animated_webp(os.path.join(folder, "anim.webp"))
    check_binary()
    done = subprocess.run([ZORVEX, "5", "bly", "oldgame"], cwd=folder, stdin=subprocess.DEVNULL,
                          capture_output=True)
    if done.returncode != 0:
        raise AssertionError("OLDGAME.FLI was not made: %r" % done)


# ---- what some recipes make -------------------------------------------

def flc_of_game_size(case, folder):
    with open(os.path.join(folder, "INTRO.FLC"), "rb") as f:
        size, magic, frames, width, height = struct.unpack("<IHHHH", f.read(12))
    case.assertEqual((magic, width, height), (0xAF12, 640, 480))
    done = subprocess.run([FFMPEG, "-v", "error", "-i", os.path.join(folder, "INTRO.FLC"), "-f", "null", "-"],
                          capture_output=True)
    case.assertEqual((done.returncode, done.stderr), (0, b""))


def frames_of_the_webp(case, folder):
    """The animation holds the WebP's whole frames, as Pillow composes them."""
    sources = []
    with Image.open(os.path.join(folder, "anim.webp")) as webp:
        for i in range(webp.n_frames):
            webp.seek(i)
            sources.append(webp.convert("RGB"))
    case.assertGreater(len(sources), 2)
    check_animation(case, os.path.join(folder, "ANIM.FLI"), sources)


# The command after which a check runs, and the check.
CHECKS = {
    "zorvex intro.mp4 intro /F640x480": flc_of_game_size,
    "zorvex $(ls P*.png | wc -l) p anim": frames_of_the_webp,
}


# Commands shown inside the documents' text: the status each ends with (and
# words its output holds, for the refusals the text describes), or why it is
# not run.
INLINE = {
    "README.md": {
        "zorvex 27 bly fun": 0,
        "zorvex @shots.txt fun": 0,
        "ls shots/*.tga | zorvex @/dev/stdin fun": 0,
        "zorvex intro.mp4 intro": 0,
        "zorvex shots/intro.mp4": 0,
        "zorvex intro.fli": (2, "would replace the clip intro.fli"),
        "zorvex --help": 0,
        "zorvex --version": (0, "ZORVEX 1.0"),
        "zorvex /F640x480 /Q intro.mp4": 0,
        "zorvex intro.mp4 /F640x480 /Q": 0,
        "zorvex clip.mp4 clip.mp4": (2, "would replace the video clip.mp4"),
        "zorvex 12 seq/bly seq/bly0012.tga": (2, "would replace the picture"),
        "zorvex @shots.txt shots.txt": (2, "would replace the image list shots.txt"),
        "zorvex 12 seq/bly fun.col /Pfun.col": (2, "would replace the palette file"),
        "zorvex a.mp4 b.mp4 c.mp4": (2, "takes one video clip at a time"),
        "zorvex 27 bly bly": 0,
        "zorvex CLIP NAME ...": "the page's own command line, CLIP and NAME standing for names",
        "sudo cmake --install build/release": "needs root and installs into the system",
        "sudo apt install ./zorvex_1.0-1_amd64.deb": "needs root; tests/release installs the package into a scratch root",
        "zorvex 27 bly intro /F640x480": 0,
        "ffmpeg -ss 0.5 -i a.mp4 -c copy cut.mp4": 0,
        "ffmpeg -i clip.mp4 P%04d.png": 0,
        "ffmpeg -i clip.webm P%04d.png": 0,
        "ffmpeg -c:v libvpx-vp9 -i clip.webm P%04d.png": 0,
        "zorvex 24 shot intro /D": "Windows' cmd, in the section on Windows",
        "zorvex @zorvex-pictures.lst NAME ...": "the page's own command line, NAME standing for a name",
        "man zorvex": "needs the program installed",
        "man -l doc/zorvex.1": "the page's rendering is tested by test_manual, with groff",
    },
    "doc/zorvex.1": {
        "zorvex 27 bly bly": 0,
        "zorvex /F640x480 /Q intro.mp4": 0,
        "zorvex intro.mp4 /F640x480 /Q": 0,
        "zorvex --help": 0,
        "zorvex --version": (0, "ZORVEX 1.0"),
        "ffmpeg -i clip.mp4 P%04d.png": 0,
        "ffmpeg -ss 0.5 -i a.mp4 -c copy cut.mp4": 0,
        "ls shots/*.tga | zorvex @/dev/stdin fun": 0,
        "zorvex shots/intro.mp4": 0,
        "ffmpeg -i clip.webm P%04d.png": 0,
        "ffmpeg -c:v libvpx-vp9 -i clip.webm P%04d.png": 0,
    },
}
# What an inline command needs beyond the common inputs.
INLINE_SETUP = {
    "zorvex a.mp4 b.mp4 c.mp4": lambda folder: [shutil.copy(os.path.join(folder, "a.mp4"), os.path.join(folder, n))
                                                for n in ("b.mp4", "c.mp4")],
    "zorvex intro.fli": lambda folder: shutil.copy(os.path.join(folder, "OLDGAME.FLI"),
                                                   os.path.join(folder, "intro.fli")),
}
COMMAND_WORDS = r"(?:zorvex|ffmpeg|ffplay|convert|ls|man|cmake|sudo|scripts/[^`\s]+)"


def inline_commands(document):
    """(line number, command) of each command shown inside the text."""
    found = []
    if document.endswith(".md"):
        with open(os.path.join(ROOT, document), encoding="utf-8") as f:
            lines = f.read().split("\n")
        fenced = False
        for number, line in enumerate(lines, 1):
            if line.startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                found += [(number, m) for m in re.findall(r"`(%s [^`]*)`" % COMMAND_WORDS, line)]
    else:
        for number, (_, bold) in enumerate(rendered_page(), 1):
            found += [(number, run) for run in bold if re.match(r"^%s " % COMMAND_WORDS, run)]
    return found


def place(document, number, command):
    return "%s %s %d: %s" % (document, "line" if document.endswith(".md") else "as groff sets it, line",
                             number, command)


def bare(command):
    """The command without its trailing comment."""
    return re.sub(r"\s+#.*$", "", command).strip()


@posix_only("the recipes are shell command lines")
@unittest.skipIf(WORKER_COUNTS, "the recipes run as written; the other classes compare worker counts")
class Recipes(E2ECase):
    @classmethod
    def setUpClass(cls):
        require_tool(CONVERT)
        cls.template = tempfile.mkdtemp(prefix="zorvex-e2e-", dir=SCRATCH_ROOT)
        make_inputs(cls.template)
        cls.bin = tempfile.mkdtemp(prefix="zorvex-e2e-bin-", dir=SCRATCH_ROOT)
        os.symlink(ZORVEX, os.path.join(cls.bin, "zorvex"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.template, ignore_errors=True)
        shutil.rmtree(cls.bin, ignore_errors=True)

    def environment(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["PATH"] = self.bin + ":/usr/bin:/bin"
        return env

    def inputs(self):
        folder = self.scratch()
        shutil.rmtree(folder)
        shutil.copytree(self.template, folder, symlinks=True)
        return folder

    def run_command(self, where, command, folder):
        done = subprocess.run([BASH, "-o", "pipefail", "-c", command], cwd=folder, env=self.environment(),
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
        out, err = done.stdout.decode("latin-1"), done.stderr.decode("latin-1")
        if "Sanitizer" in err or "runtime error:" in err:
            self.fail("%s: the sanitizer reported a fault:\n%s" % (where, err))
        return done.returncode, "%s\n--- stdout ---\n%s\n--- stderr ---\n%s" % (where, out, err), out

    def run_block(self, document, first_line, commands, checked):
        folder = self.inputs()
        for number, command in commands:
            where = place(document, number, command)
            reason = reason_not_run(command)
            if reason is not None:
                print("\nnot run, %s (%s)" % (place(document, number, bare(command)), reason))
                continue
            status, said, out = self.run_command(where, command, folder)
            self.assertEqual(status, 0, said)
            if bare(command).startswith("zorvex "):
                self.assertIn("successfully created.", out, where)
            check = CHECKS.get(bare(command))
            if check is not None:
                with self.subTest(check=check.__name__, at=where):
                    check(self, folder)
                checked.add(bare(command))

    def test_every_command_works_as_shown(self):
        checked, ran = set(), 0
        for document, blocks in (("README.md", readme_blocks()), ("doc/zorvex.1", page_blocks())):
            for language, first_line, commands in blocks:
                if language in NOT_RUN_LANGUAGES:
                    continue
                self.assertEqual(language, "sh", "%s line %d: a block of language %r: run it (sh) or say "
                                 "why not in NOT_RUN_LANGUAGES" % (document, first_line, language))
                with self.subTest(block="%s line %d" % (document, first_line)):
                    self.run_block(document, first_line, commands, checked)
                ran += sum(1 for _, c in commands if reason_not_run(c) is None)
        self.assertGreater(ran, 10, "the documents' commands were not found")
        self.assertEqual(sorted(set(CHECKS) - checked), [], "checked recipes the documents no longer show")

    def test_every_command_in_the_text_ends_as_it_should(self):
        for document, listed in INLINE.items():
            shown = inline_commands(document)
            self.assertEqual(sorted({c for _, c in shown} - set(listed)), [],
                             "%s shows these commands: give each a status or a reason in INLINE" % document)
            self.assertEqual(sorted(set(listed) - {c for _, c in shown}), [],
                             "%s no longer shows these commands of INLINE" % document)
            for number, command in shown:
                where = place(document, number, command)
                wanted = listed[command]
                if isinstance(wanted, str):
                    print("\nnot run, %s (%s)" % (where, wanted))
                    continue
                status_wanted, words = wanted if isinstance(wanted, tuple) else (wanted, "")
                with self.subTest(command=where):
                    folder = self.inputs()
                    if command in INLINE_SETUP:
                        INLINE_SETUP[command](folder)
                    status, said, out = self.run_command(where, command, folder)
                    self.assertEqual(status, status_wanted, said)
                    self.assertIn(words, out, said)
                    if status_wanted == 0 and not command.startswith("zorvex --") and command.startswith("zorvex "):
                        self.assertIn("successfully created.", out, said)


# ---- links between the documents ------------------------------------

DOCUMENTS = [README] + sorted(os.path.join(ROOT, "doc", n) for n in os.listdir(os.path.join(ROOT, "doc"))
                              if n.endswith(".md"))


def anchor(heading):
    """The anchor GitHub gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors_of(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.MULTILINE | re.DOTALL)
    return {anchor(m.group(1)) for m in re.finditer(r"^#+ (.*)$", text, re.MULTILINE)}


class Links(unittest.TestCase):
    """The README sends readers to doc/ for what moved there: every link
    between the documents leads to a file, and to a heading it has."""

    def test_every_link_leads_somewhere(self):
        for document in DOCUMENTS:
            with open(document, encoding="utf-8") as f:
                text = re.sub(r"^```.*?^```", "", f.read(), flags=re.MULTILINE | re.DOTALL)
            for target in re.findall(r"\]\(([^)\s]+)\)", text):
                if re.match(r"^[a-z]+:", target):
                    continue
                path, _, fragment = target.partition("#")
                where = "%s: (%s)" % (os.path.relpath(document, ROOT), target)
                path = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
                self.assertTrue(os.path.isfile(path), where + ": no such file")
                if fragment:
                    self.assertIn(fragment, anchors_of(path), where + ": no such heading")


if __name__ == "__main__":
    unittest.main()
