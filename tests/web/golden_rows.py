#!/usr/bin/python3
"""Every row of the golden table made by the web build under node: each
animation byte for byte as the table has it, and the program's words as the
native program says them for the same run.

    tests/web/golden_rows.py NATIVE_BUILD [DIST]

NATIVE_BUILD is an optimised native build (its test_driver writes the rows'
inputs, its zorvex says the words to compare); DIST the page's folder
(dist/zorvex-web). Exits 1 when a row differs."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for b in data:
        value = ((value ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value


def read_table(path):
    table = {}
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, value = line.split(None, 1)
            table[name] = value.strip()
    return table


def run(command, cwd):
    with open(os.devnull, "rb") as nothing:
        done = subprocess.run(command, cwd=cwd, stdin=nothing, capture_output=True, timeout=600)
    return done.returncode, done.stdout, done.stderr


def animation(folder):
    for name in ("OUT.FLC", "OUT.FLI"):
        if os.path.exists(os.path.join(folder, name)):
            with open(os.path.join(folder, name), "rb") as f:
                return f.read()
    return b""


def main():
    native = os.path.abspath(sys.argv[1])
    dist = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "dist", "zorvex-web"))
    table = read_table(os.path.join(ROOT, "tests", "data", "golden-fli.txt"))
    runner = os.path.join(ROOT, "tests", "web", "zorvex-node.js")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zorvex-web-golden-") as scratch:
        inputs = os.path.join(scratch, "inputs")
        env = dict(os.environ, ZORVEX_GOLDEN_INPUTS=inputs)
        done = subprocess.run([os.path.join(native, "tests", "driver", "test_driver"),
                               "--gtest_filter=Golden.WritesTheInputsOfEachRowWhenAsked"],
                              env=env, cwd=scratch, capture_output=True, text=True)
        if done.returncode != 0 or not os.path.isdir(inputs):
            print(done.stdout, done.stderr)
            print("the rows' inputs could not be written")
            return 1
        for row in sorted(os.listdir(inputs)):
            with open(os.path.join(inputs, row, "ARGS.TXT")) as f:
                args = f.read().split("\n")[:-1]
            web_dir, native_dir = os.path.join(scratch, "web", row), os.path.join(scratch, "native", row)
            for d in (web_dir, native_dir):
                shutil.copytree(os.path.join(inputs, row), d)
                os.remove(os.path.join(d, "ARGS.TXT"))
            web = run(["node", runner, dist] + args, web_dir)
            here = run([os.path.join(native, "zorvex")] + args, native_dir)
            made = animation(web_dir)
            got = "%d %016x" % (len(made), fnv1a64(made))
            problems = []
            if got != table.get(row):
                problems.append("animation %s, the table has %s" % (got, table.get(row)))
            if web[0] != here[0]:
                problems.append("status %d, native %d" % (web[0], here[0]))
            if web[1] != here[1] or web[2] != here[2]:
                problems.append("words differ:\n--- web\n%s%s--- native\n%s%s" % (
                    web[1].decode(errors="replace"), web[2].decode(errors="replace"),
                    here[1].decode(errors="replace"), here[2].decode(errors="replace")))
            print("%-50s %s" % (row, "same" if not problems else "DIFFERS: " + "; ".join(problems)))
            failures += bool(problems)
        if set(table) != set(os.listdir(inputs)):
            print("rows of the table without inputs, or inputs without a row:",
                  sorted(set(table) ^ set(os.listdir(inputs))))
            failures += 1
    print("web build: %d of %d golden rows the same" % (len(table) - failures, len(table)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
