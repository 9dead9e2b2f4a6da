"""Peak memory and peak temporary disk of pictures that are small files and
huge pictures (bomb_pictures.py), at /J1 and with the default workers:
three copies of a 32,767 x 32,767 1-bit grey PNG, plain and interlaced.
The peak memory is GNU time's maximum resident set; the temporary disk is
what the run's hidden directory holds, looked at every 20 ms.

    bomb_bench.py ZORVEX WORKDIR
"""
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bomb_pictures import write_bomb

SIDE = 32767
COPIES = 3


def hidden_bytes(work):
    total = 0
    for entry in os.scandir(work):
        if entry.name.startswith(".") and entry.is_dir(follow_symlinks=False):
            for root, _, files in os.walk(entry.path):
                for name in files:
                    try:
                        total += os.lstat(os.path.join(root, name)).st_blocks * 512
                    except FileNotFoundError:
                        pass
    return total


def measure(zorvex, work, prefix, workers):
    peak_disk = [0]
    running = [True]

    def watch():
        while running[0]:
            try:
                peak_disk[0] = max(peak_disk[0], hidden_bytes(work))
            except FileNotFoundError:
                pass
            time.sleep(0.02)

    watcher = threading.Thread(target=watch)
    watcher.start()
    report = os.path.join(work, "time.txt")
    start = time.monotonic()
    args = ["/usr/bin/time", "-v", "-o", report, zorvex, str(COPIES), prefix, "out"] + ([workers] if workers else [])
    done = subprocess.run(args, cwd=work, stdin=subprocess.DEVNULL, capture_output=True)
    elapsed = time.monotonic() - start
    running[0] = False
    watcher.join()
    peak_kb = 0
    with open(report) as f:
        for line in f:
            if "Maximum resident set size" in line:
                peak_kb = int(line.split()[-1])
    return done.returncode, elapsed, peak_kb, peak_disk[0]


def main():
    zorvex, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    for prefix, interlaced in (("PLAIN", False), ("ADAM", True)):
        first = os.path.join(work, "%s0001.png" % prefix)
        if not os.path.exists(first):
            write_bomb(first, SIDE, SIDE, interlaced)
            for n in range(2, COPIES + 1):
                os.link(first, os.path.join(work, "%s%04d.png" % (prefix, n)))
    print("%d copies of a %d x %d 1-bit PNG (%d KB a file)" % (COPIES, SIDE, SIDE,
                                                              os.path.getsize(first) // 1024))
    print("%-12s %-8s %7s %10s %12s %10s" % ("picture", "workers", "status", "seconds", "peak MiB", "temp MiB"))
    for prefix, what in (("PLAIN", "plain"), ("ADAM", "interlaced")):
        for workers in ("/J1", None):
            status, elapsed, peak_kb, disk = measure(zorvex, work, prefix, workers)
            print("%-12s %-8s %7d %10.1f %12.1f %10.1f" % (what, workers or "default", status, elapsed,
                                                           peak_kb / 1024, disk / 1048576))


if __name__ == "__main__":
    main()
