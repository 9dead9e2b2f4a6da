"""The packages of a release (scripts/release), made twice from the commit
checked out, in two scratch folders of different paths: the same bytes
both times; every file and checksum there; the Windows zip's exe with its
version block, manifest and icon read back by icoutils and binutils; the
texts a Windows user reads free of Markdown; the Debian package installed
into a scratch root with dpkg and run there on pictures and a clip; lintian
without an error or a warning.

Run by scripts/test once (the two releases take minutes), by
/usr/bin/python3 (Debian's, with python3-pil):
  /usr/bin/python3 -m unittest -v tests/release/test_release.py
"""
import calendar
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tarfile
import time
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zipfile

try:
    from PIL import Image
except ImportError as missing:  # a missing tool must fail, never pass quietly
    raise SystemExit("the release tests need python3-pil (run scripts/test): %s" % missing)

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOLS = ["/usr/bin/lintian", "/usr/bin/wrestool", "/usr/bin/icotool", "/usr/bin/dpkg-deb", "/usr/bin/dpkg",
         "/usr/bin/x86_64-w64-mingw32-objdump", "/usr/bin/ffmpeg", "/usr/bin/groff", "/usr/bin/git"]
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def git(*args):
    return subprocess.run(["git", "-C", ROOT] + list(args), check=True, capture_output=True, text=True).stdout


def commit_version():
    return re.search(r"^project\(zorvex VERSION ([0-9.]+)", git("show", "HEAD:CMakeLists.txt"), re.M).group(1)


def has_web_page():
    return subprocess.run(["git", "-C", ROOT, "cat-file", "-e", "HEAD:scripts/build-web"],
                          capture_output=True).returncode == 0


def run_release(work, dist):
    env = dict(os.environ, ZORVEX_RELEASE_WORK=work, ZORVEX_RELEASE_DIST=dist)
    done = subprocess.run([os.path.join(ROOT, "scripts", "release")], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("scripts/release failed (%d):\n%s\n%s" % (done.returncode, done.stdout[-4000:],
                                                                      done.stderr[-4000:]))


class Release(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in TOOLS:
            if not os.access(tool, os.X_OK):
                raise AssertionError("%s is missing: install it with scripts/install-deps" % tool)
        cls.scratch = tempfile.mkdtemp(prefix="zorvex-release-")
        cls.version = commit_version()
        cls.epoch = int(git("log", "-1", "--format=%ct", "HEAD"))
        # The second run's tree lies deeper, at another path: a path that
        # leaked into a package would show as a difference.
        cls.dist = os.path.join(cls.scratch, "dist")
        cls.dist_again = os.path.join(cls.scratch, "again", "a", "longer", "path", "dist")
        run_release(os.path.join(cls.scratch, "work"), cls.dist)
        run_release(os.path.join(cls.scratch, "again", "a", "longer", "path", "work"), cls.dist_again)
        v = cls.version
        cls.zip_name, cls.deb_name = "zorvex-%s-win64.zip" % v, "zorvex_%s-1_amd64.deb" % v
        cls.source_name, cls.web_name = "zorvex-%s.tar.gz" % v, "zorvex-web-%s.zip" % v
        cls.packages = [cls.zip_name, cls.deb_name, cls.source_name] + ([cls.web_name] if has_web_page() else [])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dist, name)

    def zip_text(self, member):
        with zipfile.ZipFile(self.path(self.zip_name)) as z:
            return z.read("zorvex-%s-win64/%s" % (self.version, member)).decode("utf-8")

    def exe(self):
        path = os.path.join(self.scratch, "zorvex.exe")
        if not os.path.exists(path):
            with zipfile.ZipFile(self.path(self.zip_name)) as z, open(path, "wb") as f:
                f.write(z.read("zorvex-%s-win64/zorvex.exe" % self.version))
        return path

    # The files, their checksums, the same bytes twice.

    def test_every_package_and_its_checksum(self):
        self.assertEqual(sorted(os.listdir(self.dist)), sorted(self.packages + ["SHA256SUMS"]))
        with open(self.path("SHA256SUMS")) as f:
            sums = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
        self.assertEqual(sorted(sums), sorted(self.packages))
        for name, digest in sums.items():
            with open(self.path(name), "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), digest, name)

    def test_the_same_bytes_from_the_same_commit(self):
        for name in self.packages + ["SHA256SUMS"]:
            with open(self.path(name), "rb") as a, open(os.path.join(self.dist_again, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), "%s differs between two releases of one commit" % name)

    # The source.

    def test_the_source_is_the_commit(self):
        prefix = "zorvex-%s/" % self.version
        with tarfile.open(self.path(self.source_name)) as tar:
            names = {m.name[len(prefix):] for m in tar.getmembers() if m.isfile()}
            licence = tar.extractfile(prefix + "LICENSE").read().decode()
        self.assertEqual(names, set(git("ls-tree", "-r", "--name-only", "HEAD").split("\n")) - {""})
        self.assertIn("Copyright (c) 2026 the ZORVEX authors", licence)

    # The Windows zip.

    def test_the_zip_holds_the_program_its_texts_and_every_licence(self):
        folder = "zorvex-%s-win64/" % self.version
        with zipfile.ZipFile(self.path(self.zip_name)) as z:
            infos = z.infolist()
        names = [i.filename for i in infos]
        self.assertEqual(names, sorted(names), "entries in byte order")
        self.assertTrue(all(n.startswith(folder) for n in names))
        top = {n[len(folder):] for n in names if "/" not in n[len(folder):]}
        self.assertEqual(top, {"zorvex.exe", "avformat-59.dll", "avcodec-59.dll", "avutil-57.dll", "swscale-6.dll",
                               "README.txt", "MANUAL.txt", "LICENSE.txt"})
        for library in ("FFmpeg", "SDL2", "libspng", "zlib", "MinGW-w64", "GCC-runtime", "libvpx", "dav1d"):
            self.assertTrue(any(n.startswith(folder + "licenses/%s/" % library) for n in names), library)
        # One time for all, the commit's (a zip's times go by two seconds).
        times = {i.date_time for i in infos}
        self.assertEqual(len(times), 1, times)
        self.assertLessEqual(abs(calendar.timegm(times.pop() + (0, 0, -1)) - self.epoch), 1)
        self.assertEqual([i.extra for i in infos if i.extra], [])
        with open(os.path.join(ROOT, "LICENSE")) as f:
            self.assertEqual(self.zip_text("LICENSE.txt"), f.read().replace("\n", "\r\n"))

    def test_no_path_of_the_build_machine_in_the_ffmpeg_configuration(self):
        configuration = self.zip_text("licenses/FFmpeg/configuration.txt")
        self.assertIn("--prefix=PREFIX", configuration)
        self.assertNotRegex(configuration, r"(^|[=\s])/[a-z]", "an absolute path:\n" + configuration)

    def test_readme_and_manual_read_well_in_notepad(self):
        # (The manual's "**Processing frame" is the program's own line.)
        markdown = [(r"`", "a backtick"), (r"\*\*[^*\r\n]+\*\*|__[^_\r\n]+__", "bold marks"),
                    (r"(?m)^#{1,6} ", "a heading mark"),
                    (r"\]\(", "a link"), (r"(?m)^\s*[-*+] ", "a list mark"), (r"(?m)^\s*\|.*\|", "a table"),
                    (r"(?m)^(===+|---+)\s*$", "an underlined heading")]
        for member in ("README.txt", "MANUAL.txt"):
            text = self.zip_text(member)
            self.assertNotIn("@VERSION@", text)
            self.assertNotRegex(text, r"[\x08\x1b]", member + ": overstriking or escape sequences")
            self.assertEqual(text.count("\n"), text.count("\r\n"), member + ": not every line end is CR LF")
            lines = text.split("\r\n")
            self.assertEqual([l for l in lines if len(l) > 79], [], member + ": lines past 79 characters")
            for pattern, what in markdown:
                found = re.search(pattern, text)
                self.assertIsNone(found, "%s has %s: %r" % (member, what, found and found.group(0)))

    def test_readme_gives_the_first_steps_on_windows(self):
        readme = self.zip_text("README.txt")
        for words in ['"C:\\Tools\\zorvex\\zorvex.exe" 27 bly fun', '& "C:\\Tools\\zorvex\\zorvex.exe"',
                      ".\\zorvex.exe", "'@shots.txt'", "dir /b *.png > shots.txt", "UTF-16",
                      'zorvex.exe" /F640x480 /Q', "Program Files", "waits for a key", "ffplay",
                      "SmartScreen", "Run anyway", "LICENSE.txt"]:
            self.assertIn(words, readme)
        self.assertTrue(readme.startswith("ZORVEX %s for 64-bit Windows" % self.version))

    def test_the_manual_shows_the_windows_form_of_its_examples(self):
        manual = self.zip_text("MANUAL.txt")
        for linux in ("/dev/stdin", "$(", "ls shots", "wc -l", "/tmp/", "SIGHUP"):
            self.assertNotIn(linux, manual)
        for windows in ("dir /b /o:n CLIP*.png > clip.txt", "zorvex @clip.txt clip /D", "shots\\intro.mp4",
                        "'@shots.txt'", "Ctrl-Break"):
            self.assertIn(windows, manual)

    def test_the_exe_carries_its_manifest(self):
        manifest = subprocess.run(["wrestool", "-x", "--raw", "-t", "24", self.exe()], check=True,
                                  capture_output=True).stdout
        root = ElementTree.fromstring(manifest)
        ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
              "c": "urn:schemas-microsoft-com:compatibility.v1",
              "ws19": "http://schemas.microsoft.com/SMI/2019/WindowsSettings",
              "ws16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings"}
        found = lambda path: root.findall(path, ns)
        [level] = found("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel")
        self.assertEqual(level.get("level"), "asInvoker")
        [page] = found("v3:application/v3:windowsSettings/ws19:activeCodePage")
        self.assertEqual(page.text, "UTF-8")
        [long_paths] = found("v3:application/v3:windowsSettings/ws16:longPathAware")
        self.assertEqual(long_paths.text, "true")
        self.assertEqual([os.get("Id") for os in found("c:compatibility/c:application/c:supportedOS")],
                         [WINDOWS_10_AND_11])
        [identity] = found("v1:assemblyIdentity")
        self.assertEqual(identity.get("version"), self.version + ".0.0")

    def test_the_exe_carries_its_version_block(self):
        block = subprocess.run(["wrestool", "-x", "--raw", "-t", "16", self.exe()], check=True,
                               capture_output=True).stdout
        fixed = block.index(struct.pack("<I", 0xFEEF04BD))
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", block, fixed + 8)
        major, minor = (int(p) for p in self.version.split("."))
        self.assertEqual((file_ms, file_ls, product_ms, product_ls), ((major << 16) | minor, 0) * 2)
        # Each string: its key, NUL padding, its value (UTF-16).
        text = block[fixed:].decode("utf-16-le", "replace")
        strings = {}
        for key in ("ProductName", "ProductVersion", "FileVersion", "FileDescription", "LegalCopyright",
                    "OriginalFilename", "License"):
            found = re.search(key + "\x00+([^\x00]+)", text)
            self.assertIsNotNone(found, key)
            strings[key] = found.group(1)
        self.assertEqual(strings["ProductName"], "ZORVEX")
        self.assertEqual(strings["ProductVersion"], self.version)
        self.assertEqual(strings["FileVersion"], self.version)
        self.assertEqual(strings["OriginalFilename"], "zorvex.exe")
        self.assertIn("FLI", strings["FileDescription"])
        self.assertIn("Copyright (c) 2026 the ZORVEX authors", strings["LegalCopyright"])
        self.assertIn("MIT", strings["License"])

    def test_the_exe_carries_its_icon_and_the_commits_time(self):
        listing = subprocess.run(["wrestool", "-l", self.exe()], check=True, capture_output=True, text=True).stdout
        self.assertIn("type=group_icon", listing)
        icon = os.path.join(self.scratch, "zorvex.ico")
        subprocess.run(["wrestool", "-x", "-t", "14", "-o", icon, self.exe()], check=True)
        sizes = subprocess.run(["icotool", "-l", icon], check=True, capture_output=True, text=True).stdout
        for size in (16, 32, 48, 256):
            self.assertIn("--width=%d --height=%d" % (size, size), sizes)
        headers = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", self.exe()], check=True,
                                 capture_output=True, text=True, env=dict(os.environ, TZ="UTC")).stdout
        stamp = re.search(r"^Time/Date\s+(.*)$", headers, re.M).group(1)
        self.assertEqual(stamp.strip(), time.strftime("%a %b %e %H:%M:%S %Y", time.gmtime(self.epoch)))

    # The Debian package.

    def test_the_deb_states_what_it_needs(self):
        fields = {}
        for field in ("Package", "Version", "Architecture", "Depends", "Recommends", "Maintainer", "Description"):
            fields[field] = subprocess.run(["dpkg-deb", "-f", self.path(self.deb_name), field], check=True,
                                           capture_output=True, text=True).stdout.strip()
        self.assertEqual((fields["Package"], fields["Version"], fields["Architecture"]),
                         ("zorvex", self.version + "-1", "amd64"))
        depends = {d.split()[0] for d in fields["Depends"].split(", ")}
        self.assertTrue({"libsdl2-2.0-0", "libspng0", "libc6"} <= depends, fields["Depends"])
        self.assertEqual(set(fields["Recommends"].split(", ")),
                         {"libavformat59", "libavcodec59", "libavutil57", "libswscale6"})
        # This machine has what it asks for, so the run below is a fair one.
        for dependency in fields["Depends"].split(", "):
            name, _, version = dependency.partition(" ")
            installed = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True,
                                       text=True).stdout
            self.assertTrue(installed, name)
            if version:
                operator, wanted = version.strip("()").split()
                self.assertEqual(subprocess.run(["dpkg", "--compare-versions", installed, operator.replace(">=", "ge"),
                                                 wanted]).returncode, 0, dependency)

    def test_the_deb_installs_into_a_scratch_root_and_runs(self):
        root = tempfile.mkdtemp(prefix="root-", dir=self.scratch)
        database = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(database, folder))
        for empty in ("status", "available"):
            open(os.path.join(database, empty), "w").close()
        # The scratch root has no packages: its dependencies are this machine's.
        subprocess.run(["dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless", "-i",
                        self.path(self.deb_name)], check=True, capture_output=True)
        status = subprocess.run(["dpkg", "--root=" + root, "-s", "zorvex"], check=True, capture_output=True,
                                text=True).stdout
        self.assertIn("Status: install ok installed", status)
        listed = subprocess.run(["dpkg", "--root=" + root, "-L", "zorvex"], check=True, capture_output=True,
                                text=True).stdout.split("\n")
        for path in ("/usr/bin/zorvex", "/usr/share/man/man1/zorvex.1.gz", "/usr/share/doc/zorvex/README.md.gz",
                     "/usr/share/doc/zorvex/copyright", "/usr/share/doc/zorvex/changelog.Debian.gz",
                     "/usr/share/doc/zorvex/doc/design.md.gz"):
            self.assertIn(path, listed)
        zorvex = os.path.join(root, "usr", "bin", "zorvex")

        # Pictures written by Pillow, compiled by the installed program.
        work = tempfile.mkdtemp(prefix="run-", dir=self.scratch)
        for i in range(1, 7):
            Image.new("RGB", (160, 100), (40 * i, 255 - 40 * i, 128)).save(os.path.join(work, "SHOT%04d.png" % i))
        done = subprocess.run([zorvex, "6", "shot", "fun"], cwd=work, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("FUN.FLI successfully created", done.stdout)
        with Image.open(os.path.join(work, "FUN.FLI")) as fli:
            self.assertEqual((fli.size, fli.n_frames), ((320, 200), 6))
        # Pillow shows the first palette alone: the fourth frame through ffmpeg.
        frame = os.path.join(work, "frame.png")
        subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(work, "FUN.FLI"), "-vf", r"select=eq(n\,3)",
                        "-frames:v", "1", frame], check=True)
        with Image.open(frame) as picture:
            shown = picture.convert("RGB").getpixel((160, 100))
        for got, wanted in zip(shown, (160, 255 - 160, 128)):
            self.assertLessEqual(abs(got - wanted), 4, shown)
        # The packaged build (Debian's hardening flags) makes the bytes of
        # the suite's optimised build, of a moving scene.
        subprocess.run([sys.executable, os.path.join(ROOT, "tools", "make-pictures"), "--count", "8", "--size",
                        "400x300", "--prefix", "SCENE", "--out", work], check=True, capture_output=True)
        reference = os.environ.get("ZORVEX_REFERENCE", os.path.join(ROOT, "build", "release", "zorvex"))
        self.assertTrue(os.access(reference, os.X_OK), "no %s to compare with: run scripts/test" % reference)
        for options in ([], ["/D"], ["/Q", "/D", "/F640x480"]):
            made = []
            for program, name in ((zorvex, "packaged"), (reference, "reference")):
                done = subprocess.run([program, "8", "scene", name] + options, cwd=work, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                with open(os.path.join(work, name.upper() + (".FLC" if "/F640x480" in options else ".FLI")),
                          "rb") as f:
                    made.append(f.read())
            self.assertTrue(made[0] == made[1], "the packaged program makes other bytes with %s" % options)
        # A clip: the installed program finds FFmpeg's libraries (the
        # package's recommendation, installed on this machine).
        clip = os.path.join(work, "clip.mp4")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=1", clip], check=True)
        done = subprocess.run([zorvex, clip], cwd=work, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.path.exists(os.path.join(work, "CLIP.FLI")), done.stdout)
        # The installed manual page renders without a warning.
        page = subprocess.run(["zcat", os.path.join(root, "usr", "share", "man", "man1", "zorvex.1.gz")],
                              check=True, capture_output=True).stdout
        rendered = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z"], input=page, capture_output=True)
        self.assertEqual((rendered.returncode, rendered.stderr), (0, b""))

    def test_lintian_finds_no_error_and_no_warning(self):
        done = subprocess.run(["lintian", "--pedantic", "-I", self.path(self.deb_name)], capture_output=True,
                              text=True)
        tags = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [], done.stdout)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_every_lintian_override_says_why(self):
        extracted = tempfile.mkdtemp(prefix="deb-", dir=self.scratch)
        subprocess.run(["dpkg-deb", "-x", self.path(self.deb_name), extracted], check=True)
        with open(os.path.join(extracted, "usr", "share", "lintian", "overrides", "zorvex")) as f:
            lines = f.read().splitlines()
        # Each override, or run of overrides, comes after the comment that says why.
        reason = False
        for line in lines:
            if line.startswith("#"):
                reason = True
            elif not line.strip():
                reason = False
            else:
                self.assertTrue(reason, "an override without a reason: " + line)

    # The web page.

    @unittest.skipUnless(has_web_page(), "the commit has no scripts/build-web")
    def test_the_web_zip_holds_the_page_and_the_licence(self):
        with zipfile.ZipFile(self.path(self.web_name)) as z:
            names = z.namelist()
        folder = "zorvex-web-%s/" % self.version
        self.assertIn(folder + "index.html", names)
        self.assertIn(folder + "LICENSE.txt", names)


if __name__ == "__main__":
    unittest.main()
