"""Names through the binary, the same on Linux and Windows: a name is found
whatever the case of any of its letters (list lines, numbered pictures, the
animation being replaced), the names the program builds are in capitals of
every letter, list files are read as Windows tools write them, and a
Windows console shows the last line's names as it showed the others."""
import os
import pty
import re
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import (EARLIER, E2ECase, EMULATOR, WINDOWS, ZORVEX, check_animation, read_layout, run, scenes,
                         write_numbered)


def said(result):
    """The program's standard output as the UTF-8 text it is."""
    return result.out.encode("latin-1").decode("utf-8", "replace")


def write_picture(picture, directory, name):
    """A Targa picture under a name given as text (UTF-8 on disk) or as bytes
    (whatever bytes the name is)."""
    path = os.path.join(os.fsencode(directory), name) if isinstance(name, bytes) else os.path.join(directory, name)
    with open(path, "wb") as f:
        picture.save(f, format="TGA")


class UnicodeCase(E2ECase):
    """Case used to be ASCII's alone on Linux: a list line in capitals of
    other letters was skipped there and found on Windows, and the names the
    program built were capitals in a-z only (`ÜNïCöDé テスト.FLC`)."""

    def test_list_lines_in_another_case_of_any_letter(self):
        # (the picture's name on disk, the list lines that name it). The
        # last rows are letters whose capitals and small forms Windows' own
        # case matching does not take for one: the capital sharp s, the
        # three forms of the Serbian dž, the final sigma.
        cases = [
            ("uni/zörvex_テスト_3.png", ["UNI/ZÖRVEX_テスト_3.PNG"]),
            ("кадр один.tga", ["КАДР ОДИН.TGA"]),
            ("σοφία.tga", ["ΣΟΦΊΑ.TGA"]),
            ("Ärger/ÉTÉ.tga", ["ärger\\été.TGA"]),
            ("uni/straße_4.png", ["uni/STRAẞE_4.PNG"]),
            ("uni/ǅemal_5.png", ["UNI/ǄEMAL_5.PNG", "UNI/ǆemal_5.png"]),
            ("uni/σς_7.png", ["UNI/ΣΣ_7.PNG"]),
        ]
        pictures = scenes(64, 40, len(cases) + 1)
        work = self.scratch()
        write_numbered(work, "BLY", pictures[:1])
        lines, expected = ["BLY0001.TGA"], pictures[:1]
        for (name, named), picture in zip(cases, pictures[1:]):
            os.makedirs(os.path.join(work, os.path.dirname(name)), exist_ok=True)
            if name.endswith(".png"):
                picture.save(os.path.join(work, name), format="PNG")
            else:
                write_picture(picture, work, name)
            lines += named
            expected += [picture] * len(named)
        with open(os.path.join(work, "shots.txt"), "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in lines))
        result = run(["@shots.txt", "reel"], work)
        self.assertSucceeded(result, "REEL.FLI")
        self.assertNotIn("Skipped", result.out)
        check_animation(self, os.path.join(work, "REEL.FLI"), expected)

    def test_numbered_pictures_and_the_animation_replaced_in_another_case(self):
        pictures = scenes(64, 40, 2)
        work = self.scratch()
        for number, picture in enumerate(pictures, 1):
            write_picture(picture, work, "über%04d.tga" % number)
        earlier = os.path.join(work, "zörvex 出力.fli")
        with open(earlier, "wb") as f:
            f.write(EARLIER)
        result = run(["2", "ÜBER", "ZÖRVEX 出力"], work)
        self.assertStatus(result, 0)
        self.assertIn("\nVelloscope file ZÖRVEX 出力.FLI successfully created.\n", said(result))
        # The earlier file of that name in another case is the one replaced.
        self.assertEqual(sorted(os.listdir(work)), ["zörvex 出力.fli", "über0001.tga", "über0002.tga"])
        check_animation(self, earlier, pictures)

    def test_the_names_built_are_in_capitals_of_every_letter(self):
        # (the name typed, the name built)
        cases = [
            ("Ünïcödé テスト.flc", "ÜNÏCÖDÉ テスト.FLC"),
            ("σοφία", "ΣΟΦΊΑ.FLC"),
            ("straße", "STRAßE.FLC"),
        ]
        pictures = scenes(64, 40, 2)
        for typed, built in cases:
            with self.subTest(typed):
                work = self.scratch()
                write_numbered(work, "BLY", pictures)
                result = run(["2", "bly", typed, "/F"], work)
                self.assertStatus(result, 0)
                self.assertIn("\nVelloscope file %s successfully created.\n" % built, said(result))
                self.assertEqual(sorted(os.listdir(work)), ["BLY0001.TGA", "BLY0002.TGA", built])
                self.assertEqual(read_layout(os.path.join(work, built)).magic, 0xAF12)


# The list as each writer writes it: (the writer, the encoding of its
# lines, the mark before them, the lines, and on Windows the code page of
# the console the program runs in, None for no console: the system's OEM
# code page is then 437, its ANSI one 1252, as wine gives them in this
# locale whatever the machine's).
ENGLISH = dict(os.environ, LC_ALL="C.UTF-8")
def encoded(lines, encoding, mark=b""):
    return mark + ("\r\n".join(lines) + "\r\n").encode(encoding)


WRITERS = [
    ("Notepad's UTF-8 with BOM", "utf-8-sig", b"", ["seq\\bly0001.tga", "seq\\Zörvex é.tga", "seq\\テスト 3.tga"], None),
    ("PowerShell 5's > (UTF-16 LE)", "utf-16-le", b"\xff\xfe",
     ["seq\\bly0001.tga", "seq\\Zörvex é.tga", "seq\\テスト 3.tga"], None),
    ("UTF-16 BE with BOM", "utf-16-be", b"\xfe\xff", ["seq\\bly0001.tga", "seq\\Zörvex é.tga", "seq\\\U0001F3AC 3.tga"],
     None),
    ("dir /b in a console of code page 437", "cp437", b"", ["seq\\bly0001.tga", "seq\\Zörvex é.tga", "seq\\Ñandú ß.tga"],
     None),
    ("dir /b in a console of code page 850", "cp850", b"",
     ["seq\\bly0001.tga", "seq\\Smørrebrød.tga", "seq\\Ålborg Ø.tga"], 850),
    ("Notepad's ANSI (code page 1252)", "cp1252", b"", ["seq\\bly0001.tga", "seq\\Zörvex é.tga", "seq\\Œuvre ‰.tga"],
     None),
]


class ListEncodings(E2ECase):
    """Lists written by Windows tools were misread: a UTF-8 mark made the
    first line skipped, UTF-16 every line, and lines in a code page every
    name that was not ASCII."""

    def test_a_list_as_each_windows_tool_writes_it(self):
        pictures = scenes(64, 40, 3)
        for writer, encoding, mark, lines, console_page in WRITERS:
            with self.subTest(writer):
                work = self.scratch()
                os.mkdir(os.path.join(work, "seq"))
                for line, picture in zip(lines, pictures):
                    name = line.split("\\")[1]
                    # Linux takes a line in a code page as the bytes it is:
                    # the picture has that name there.
                    if encoding.startswith("cp") and not WINDOWS:
                        name = name.encode(encoding)
                    write_picture(picture, os.path.join(work, "seq"), name)
                with open(os.path.join(work, "list.txt"), "wb") as f:
                    f.write(encoded(lines, encoding, mark))
                if console_page and WINDOWS:
                    shown = run_in_windows_console("chcp %d >nul" % console_page, "@list.txt reel", work)
                    self.assertIn("VelloscopefileREEL.FLIsuccessfullycreated.", shown)
                    self.assertNotIn("Skipped", shown)
                else:
                    result = run(["@list.txt", "reel"], work, env=ENGLISH)
                    self.assertSucceeded(result, "REEL.FLI")
                    self.assertNotIn("Skipped", result.out)
                check_animation(self, os.path.join(work, "REEL.FLI"), pictures)

    def test_a_line_in_a_code_page_that_names_no_file(self):
        work = self.scratch()
        write_numbered(work, "BLY", scenes(64, 40, 1))
        with open(os.path.join(work, "list.txt"), "wb") as f:
            f.write(encoded(["BLY0001.TGA", "Göne.tga"], "cp437"))
        result = run(["@list.txt", "reel"], work, env=ENGLISH)
        self.assertSucceeded(result, "REEL.FLI")
        # Windows shows the line as the console's code page reads it; Linux
        # has no code page for it, and shows its bytes.
        if WINDOWS:
            self.assertTrue(said(result).startswith("Skipped: Göne.tga (does not open)\n"), repr(result.out))
        else:
            self.assertTrue(result.out.startswith("Skipped: G\x94ne.tga (does not open)\n"), repr(result.out))


def run_in_console(args, cwd, timeout=300):
    """Runs a command with a terminal for its standard handles, as wine
    gives a program a console there; the bytes the terminal was sent."""
    master, slave = pty.openpty()
    proc = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave, close_fds=True)
    os.close(slave)
    shown = b""
    deadline = time.monotonic() + timeout
    try:
        while True:
            ready, _, _ = select.select([master], [], [], max(deadline - time.monotonic(), 0))
            if not ready:
                proc.kill()
                raise AssertionError("%s did not end within %d s:\n%r" % (" ".join(args), timeout, shown))
            try:
                piece = os.read(master, 65536)
            except OSError:   # the last writer is gone
                break
            if not piece:
                break
            shown += piece
    finally:
        os.close(master)
    proc.wait()
    return shown


def run_in_windows_console(before, arguments, cwd):
    """Runs zorvex.exe in a console of its own under cmd, after the command
    `before` and with the rest of cmd's line after its arguments; what the
    console showed, without the escapes that move the cursor over blanks,
    and without blanks."""
    program = "Z:" + os.path.abspath(ZORVEX).replace("/", "\\")
    line = " & ".join(filter(None, [before, "%s %s" % (program, arguments)]))
    shown = run_in_console([EMULATOR, "cmd", "/c", line], cwd)
    return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", shown.decode("utf-8", "replace")).replace(" ", "")


@unittest.skipUnless(WINDOWS, "only Windows' console has a code page of its own")
class ConsoleCodePage(E2ECase):
    """The console's code page was put back before the last line, which then
    showed the UTF-8 bytes of the animation's name in it:
    `Z├╢RVEX σç║σè¢.FLI`."""

    def test_the_last_line_shows_names_as_the_others_and_the_page_comes_back(self):
        work = self.scratch()
        os.mkdir(os.path.join(work, "uni2"))
        write_numbered(os.path.join(work, "uni2"), "テスト", scenes(64, 40, 2))
        text = run_in_windows_console("chcp", "2 uni2\\テスト Zörvex_出力 & chcp", work)
        created = re.search(r"CreatingVelloscopefile:(.*?)\r", text)
        made = re.search(r"Velloscopefile(.*?)successfullycreated\.", text)
        self.assertTrue(created and made, repr(text))
        # Shown alike (wine shows each letter cut in bytes as U+FFFD, a
        # console of Windows the letters), never as code page 437's.
        self.assertEqual(made.group(1), created.group(1), repr(text))
        self.assertNotIn("├", text)
        pages = re.findall(r"Activecodepage:(\d+)", text)
        self.assertEqual(len(pages), 2, repr(text))
        self.assertEqual(pages[1], pages[0], "the console's code page before the run and after it")
        self.assertNotEqual(pages[0], "65001")
        self.assertTrue(os.path.exists(os.path.join(work, "ZÖRVEX_出力.FLI")), os.listdir(work))


if __name__ == "__main__":
    unittest.main()
