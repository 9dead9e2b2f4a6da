#!/usr/bin/python3
"""The web build's reading of a clip, under node, without a browser: clips
made by ffmpeg are unpacked and decoded by ffmpeg itself (ffprobe's packets
and pictures, the decoder's own planes) into the description the page
hands over, and the animation the web build makes of them must be the
native build's, byte for byte, with the same words.

    tests/web/clip_rows.py NATIVE_ZORVEX [DIST]

Exits 1 when a case differs."""
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
COLORSPACES = {"gbr": 0, "bt709": 1, "unknown": 2, "fcc": 4, "bt470bg": 5, "smpte170m": 6, "smpte240m": 7,
               "bt2020nc": 9, "bt2020c": 10}
RANGES = {"unknown": 0, "tv": 1, "pc": 2}
LAYOUTS = {"yuv420p": ("i420", 1, 1), "yuvj420p": ("i420", 1, 1), "yuv422p": ("i422", 1, 0), "yuv444p": ("i444", 0, 0)}

# (clip, how ffmpeg makes it, the options of the run, the same bytes asked).
# The native build's libswscale converts 4:4:4 pictures and pictures of an
# odd height by its general scaler, whose arithmetic the web build does not
# copy: those animations need only be close (within half a level, mean).
CASES = [
    ("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"], [], True),
    ("clip.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p"], ["/F320x240", "/Q"], True),
    ("clip.webm", ["-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p", "-b:v", "400k"], ["/S100"], True),
    ("tagged.mp4", ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-color_range", "pc", "-colorspace", "bt709",
                    "-color_primaries", "bt709", "-color_trc", "bt709"], ["/F"], True),
]
CLOSE_LEVELS = 0.5


def mean_differences(a, b, folder):
    """Each channel's mean difference between two animations, as ffmpeg decodes them."""
    frames = []
    for n, data in enumerate((a, b)):
        path = os.path.join(folder, "compare%d.flc" % n)
        with open(path, "wb") as f:
            f.write(data)
        frames.append(run(["ffmpeg", "-v", "error", "-f", "flic", "-i", path, "-f", "rawvideo", "-pix_fmt",
                           "rgb24", "-"]).stdout)
    if len(frames[0]) != len(frames[1]) or not frames[0]:
        return None
    sums = [0, 0, 0]
    for i, (x, y) in enumerate(zip(frames[0], frames[1])):
        sums[i % 3] += abs(x - y)
    return [s / (len(frames[0]) / 3) for s in sums]


def run(command, cwd=None):
    return subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, timeout=600)


def probe(clip, entries, kind):
    done = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", entries, "-of",
                "compact=p=0:nk=0", clip])
    rows = []
    for line in done.stdout.decode().splitlines():
        if line.startswith(kind + "|") or not line.strip():
            line = line[len(kind) + 1:]
        fields = dict(f.split("=", 1) for f in line.split("|") if "=" in f)
        if fields:
            rows.append(fields)
    return rows


def describe(clip, folder):
    """The clip as the page hands it over, from ffmpeg's own reading."""
    out = os.path.join(folder, "zorvex-clip")
    os.makedirs(out)
    stream = probe(clip, "stream=codec_name,time_base,duration", "stream")[0]
    fmt = probe(clip, "format=format_name,duration", "format")[0]
    num, den = stream["time_base"].split("/")
    lines = ["zorvex-clip 1", "name " + os.path.basename(clip), "format " + fmt["format_name"].split(",")[0],
             "codec " + stream["codec_name"], "audio 0", "time %s %s" % (num, den)]
    seconds = stream.get("duration", "N/A")
    if seconds == "N/A":
        seconds = fmt.get("duration", "N/A")
    if seconds != "N/A":
        lines.append("seconds " + seconds)
    for p in probe(clip, "packet=pts,duration,flags", "packet"):
        duration = p.get("duration", "N/A")
        lines.append("packet %s %s %d" % (p["pts"] if p["pts"] != "N/A" else "-",
                                          duration if duration != "N/A" else "0", "D" in p.get("flags", "")))
    frames = probe(clip, "frame=best_effort_timestamp,width,height,pix_fmt,color_space,color_range", "frame")
    raw = run(["ffmpeg", "-v", "error", "-i", clip, "-fps_mode", "passthrough", "-f", "rawvideo", "-"]).stdout
    at = 0
    for i, f in enumerate(frames):
        w, h = int(f["width"]), int(f["height"])
        layout, sx, sy = LAYOUTS[f["pix_fmt"]]
        size = w * h + 2 * (((w + (1 << sx) - 1) >> sx) * ((h + (1 << sy) - 1) >> sy))
        name = "/zorvex-clip/p%05d.yuv" % i
        with open(os.path.join(out, name.rsplit("/", 1)[1]), "wb") as o:
            o.write(raw[at:at + size])
        at += size
        lines.append("picture %s %d %d %s %d %d %s" % (f["best_effort_timestamp"], w, h, layout,
                                                      COLORSPACES.get(f.get("color_space", "unknown"), 2),
                                                      RANGES.get(f.get("color_range", "unknown"), 0), name))
    with open(os.path.join(out, "clip.txt"), "w") as o:
        o.write("\n".join(lines) + "\n")


def made(folder):
    for name in sorted(os.listdir(folder)):
        if name.upper().endswith((".FLI", ".FLC")):
            with open(os.path.join(folder, name), "rb") as f:
                return name, f.read()
    return None, b""


def main():
    native = os.path.abspath(sys.argv[1])
    dist = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "dist", "zorvex-web"))
    runner = os.path.join(ROOT, "tests", "web", "zorvex-node.js")
    failures = 0
    with tempfile.TemporaryDirectory(prefix="zorvex-web-clips-") as scratch:
        for n, (name, encoding, options, exact) in enumerate(CASES):
            clip = os.path.join(scratch, "%d-%s" % (n, name))
            run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-t", "2"] +
                encoding + [clip])
            web_dir, native_dir = os.path.join(scratch, "web%d" % n), os.path.join(scratch, "native%d" % n)
            for d in (web_dir, native_dir):
                os.makedirs(d)
                shutil.copy(clip, os.path.join(d, name))
            describe(os.path.join(web_dir, name), web_dir)
            args = [name, "anim"] + options
            web = run(["node", runner, dist] + args, web_dir)
            here = run([native] + args, native_dir)
            problems = []
            closeness = ""
            if not exact and made(native_dir)[1]:
                means = mean_differences(made(web_dir)[1], made(native_dir)[1], scratch)
                closeness = " (mean difference %s)" % ("/".join("%.3f" % m for m in means) if means else "-")
                if means is None or max(means) > CLOSE_LEVELS:
                    problems.append("the animations are not close%s" % closeness)
            elif made(web_dir) != made(native_dir) or not made(native_dir)[1]:
                problems.append("the animations differ (%s %d bytes, native %s %d bytes)" % (
                    made(web_dir)[0], len(made(web_dir)[1]), made(native_dir)[0], len(made(native_dir)[1])))
            if web.returncode != here.returncode:
                problems.append("status %d, native %d" % (web.returncode, here.returncode))
            if web.stdout != here.stdout or web.stderr != here.stderr:
                problems.append("words differ:\n--- web\n%s%s--- native\n%s%s" % (
                    web.stdout.decode(errors="replace"), web.stderr.decode(errors="replace"),
                    here.stdout.decode(errors="replace"), here.stderr.decode(errors="replace")))
            print("%-12s %-22s %s" % (name, " ".join(options) or "(no options)",
                                      ("same" if exact else "close" + closeness) if not problems
                                      else "DIFFERS: " + "; ".join(problems)))
            failures += bool(problems)
    print("web build: %d of %d clips made as the native build makes them" % (len(CASES) - failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
