"""Peak memory of video clips of 4,096 x 4,096 pictures (growing_clips.py):
the pictures from the start, and the same after five of 64 x 48, to an
FLI and to an FLC of 4,096 x 4,096, at /J1 and with the default workers.
What the frames under way take is reckoned from each frame's own picture,
so the second clip should take what the first does. The peak memory is GNU
time's maximum resident set.

    growing_bench.py ZORVEX WORKDIR
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from growing_clips import write_clips

BIG_FRAMES = 30
SMALL_FRAMES = 5
# A run that has not ended by then waits for ever.
TIMEOUT = 300


def measure(zorvex, work, args):
    report = os.path.join(work, "time.txt")
    start = time.monotonic()
    try:
        done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report, zorvex] + args, cwd=work,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return "hung", TIMEOUT, 0
    elapsed = time.monotonic() - start
    with open(report) as f:
        peak_kb = int(f.read().split()[-1])
    return done.returncode, elapsed, peak_kb


def main():
    zorvex, work = os.path.abspath(sys.argv[1]), sys.argv[2]
    os.makedirs(work, exist_ok=True)
    if not os.path.exists(os.path.join(work, "growing.ts")):
        write_clips(work, BIG_FRAMES, SMALL_FRAMES)
    print("%d frames of 4096 x 4096, 10 a second (H.264), from the start and after %d of 64 x 48" %
          (BIG_FRAMES, SMALL_FRAMES))
    print("%-30s %-8s %7s %10s %12s" % ("clip", "workers", "status", "seconds", "peak MiB"))
    for output in ([], ["/F4096x4096"]):
        for clip, what in (("big.ts", "from the start"), ("growing.ts", "after 64 x 48")):
            for workers in ("/J1", None):
                status, elapsed, peak_kb = measure(zorvex, work, [clip, "out"] + output +
                                                   ([workers] if workers else []))
                print("%-30s %-8s %7s %10.1f %12.1f" % ("%s, %s" % ("FLC" if output else "FLI", what),
                                                        workers or "default", status, elapsed, peak_kb / 1024))


if __name__ == "__main__":
    main()
