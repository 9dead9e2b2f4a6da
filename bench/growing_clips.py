"""Video clips of 4,096 x 4,096 pictures made by ffmpeg: H.264 at 10 frames
a second in MPEG-TS, the large pictures from the start, and the same after
a few of 64 x 48 (two streams joined by ffmpeg's concat demuxer, so the
size changes in the middle of the clip). What a frame takes while it is
read must be reckoned from its own picture, not from the clip's first.

    growing_clips.py WORKDIR BIG_FRAMES SMALL_FRAMES
"""
import os
import subprocess
import sys

FFMPEG = "/usr/bin/ffmpeg"
RATE = 10
BIG = "4096x4096"
SMALL = "64x48"


def ffmpeg(work, *args):
    subprocess.run([FFMPEG, "-v", "error", "-y"] + list(args), cwd=work, check=True, stdin=subprocess.DEVNULL)


def segment(work, name, size, frames):
    ffmpeg(work, "-f", "lavfi", "-i", "testsrc2=s=%s:r=%d" % (size, RATE), "-frames:v", str(frames),
           "-c:v", "libx264", "-preset", "ultrafast", "-f", "mpegts", name)
    return name


def write_clips(work, big_frames, small_frames):
    """The names, in `work`, of the clip of `big_frames` large pictures and
    of the clip of `small_frames` small ones and then those large ones."""
    big = segment(work, "big.ts", BIG, big_frames)
    small = segment(work, "small.ts", SMALL, small_frames)
    with open(os.path.join(work, "growing.txt"), "w") as f:
        f.write("file %s\nfile %s\n" % (small, big))
    ffmpeg(work, "-f", "concat", "-i", "growing.txt", "-c", "copy", "-f", "mpegts", "growing.ts")
    return big, "growing.ts"


if __name__ == "__main__":
    print(write_clips(sys.argv[1], int(sys.argv[2]), int(sys.argv[3])))
