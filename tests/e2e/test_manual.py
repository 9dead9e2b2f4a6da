"""The manual page: it renders without a warning, and every option the
usage screen lists has its paragraph."""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import E2ECase, require_tool, run

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "zorvex.1")
GROFF = "/usr/bin/groff"


class ManualPage(E2ECase):
    def test_renders_without_warnings(self):
        require_tool(GROFF)
        done = subprocess.run([GROFF, "-man", "-Tutf8", "-ww", "-z", PAGE], capture_output=True, text=True)
        self.assertEqual((done.returncode, done.stderr), (0, ""))

    def test_every_option_of_the_usage_screen_has_a_paragraph(self):
        usage = run([], self.scratch()).out
        options = re.findall(r"^\s*(?:Options:\s+)?(/[A-Z])", usage, re.MULTILINE)
        self.assertTrue(options, usage)
        with open(PAGE) as f:
            page = f.read()
        for option in options:
            self.assertRegex(page, r"\n\.TP\n\.BI? %s" % re.escape(option), "no paragraph for " + option)


if __name__ == "__main__":
    unittest.main()
