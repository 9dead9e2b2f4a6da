"""Two of the quality bench's sequences that no picture of Debian's gives:
a text editor scrolling and pixel art, as numbered PNG pictures.

  quality_sequences.py editor|pixelart|stillphoto|sky FRAMES DIRECTORY

editor: antialiased code in a few syntax colours on the dark background
(30, 31, 41), which lies halfway between two 6-bit levels in red, with a
gutter of line numbers; the page moves up by 5 pixels a frame (640 x 480,
DejaVu Sans Mono from fonts-dejavu-core).
pixelart: a 320 x 200 scene in the PICO-8 palette (16 colours, none on the
6-bit scale but black): a sky, hills, ground tiles and sprites that walk a
pixel a frame, drawn twice as large (640 x 400), so that halving it gives
the art's own pixels back.
stillphoto: a still photograph with a small ball rolling across it.
sky: a still dusk sky, a smooth gradient, with a small plane crossing it.

Run by /usr/bin/python3 (Debian's, which has python3-pil)."""
import random
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"


def editor(frames, out):
    font = ImageFont.truetype(FONT, 15)
    rng = random.Random(7)
    words = ["int", "const", "return", "for", "if", "auto", "size_t", "uint8_t", "while", "else"]
    names = ["count", "sum", "entries", "palette", "grid", "colour", "index", "best", "value", "frame"]
    inks = {"keyword": (198, 120, 221), "name": (220, 223, 228), "number": (209, 154, 102),
            "string": (152, 195, 121), "comment": (127, 132, 142), "punct": (171, 178, 191)}
    line_height, scroll = 19, 5
    lines = (480 + frames * scroll) // line_height + 2
    page = Image.new("RGB", (640, lines * line_height), (30, 31, 41))
    draw = ImageDraw.Draw(page)
    draw.rectangle((0, 0, 47, page.height), fill=(33, 37, 43))
    for n in range(lines):
        y = n * line_height + 2
        draw.text((6, y), "%4d" % (n + 1), font=font, fill=(99, 109, 131))
        x = 60 + 18 * rng.randrange(0, 4)
        if rng.random() < 0.15:
            comment = "// " + " ".join(rng.choice(names) for _ in range(rng.randrange(2, 7)))
            draw.text((x, y), comment, font=font, fill=inks["comment"])
            continue
        for _ in range(rng.randrange(1, 6)):
            kind = rng.choice(["keyword", "name", "name", "number", "string", "punct"])
            text = {"keyword": rng.choice(words), "name": rng.choice(names), "number": str(rng.randrange(1000)),
                    "string": '"%s"' % rng.choice(names),
                    "punct": rng.choice(["(", ");", " = ", " + ", "{", "}"])}[kind]
            draw.text((x, y), text, font=font, fill=inks[kind])
            x += int(draw.textlength(text + " ", font=font))
    for i in range(frames):
        page.crop((0, i * scroll, 640, i * scroll + 480)).save("%s/EDITOR%04d.PNG" % (out, i + 1))


def pixelart(frames, out):
    pico = [(0, 0, 0), (29, 43, 83), (126, 37, 83), (0, 135, 81), (171, 82, 54), (95, 87, 79), (194, 195, 199),
            (255, 241, 232), (255, 0, 77), (255, 163, 0), (255, 236, 39), (0, 228, 54), (41, 173, 255),
            (131, 118, 156), (255, 119, 168), (255, 204, 170)]
    rng = random.Random(11)
    scene = Image.new("RGB", (320, 200), pico[12])
    draw = ImageDraw.Draw(scene)
    draw.rectangle((0, 0, 319, 60), fill=pico[1])
    for _ in range(30):
        scene.putpixel((rng.randrange(320), rng.randrange(60)), pico[7])
    for x in range(0, 320, 16):
        draw.rectangle((x, 160, x + 15, 199), fill=pico[4])
        draw.rectangle((x, 160, x + 15, 163), fill=pico[3])
        draw.line((x, 170, x + 15, 170), fill=pico[2])
        draw.point((x + 5, 180), fill=pico[9])
    for x in range(10, 320, 70):
        draw.ellipse((x, 110, x + 60, 200), fill=pico[11])
        draw.rectangle((x + 20, 150, x + 26, 160), fill=pico[5])
    clear = (1, 2, 3)
    sprites = []
    for k in range(6):
        sprite = Image.new("RGB", (12, 14), clear)
        d = ImageDraw.Draw(sprite)
        d.rectangle((2, 0, 9, 5), fill=pico[15])
        d.rectangle((1, 6, 10, 11), fill=pico[[8, 14, 10, 13, 6, 15][k]])
        d.point((4, 2), fill=pico[0])
        d.point((7, 2), fill=pico[0])
        d.rectangle((2, 12, 4, 13), fill=pico[0])
        d.rectangle((7, 12, 9, 13), fill=pico[0])
        mask = Image.frombytes("L", sprite.size, bytes(0 if p == clear else 255 for p in sprite.getdata()))
        sprites.append((sprite, mask, rng.randrange(300), rng.randrange(40, 146), rng.choice([-1, 1])))
    for i in range(frames):
        frame = scene.copy()
        for sprite, mask, x, y, step in sprites:
            frame.paste(sprite, ((x + step * i) % 308, y), mask)
        frame.resize((640, 400), Image.NEAREST).save("%s/PIXELART%04d.PNG" % (out, i + 1))


def stillphoto(frames, out, photo="/usr/share/backgrounds/Dragonfly_by_Bolly.jpg"):
    """A still photograph (640 x 480 of it) with one small ball rolling
    across it, 6 pixels a frame: all but the ball's path stays still."""
    picture = Image.open(photo).convert("RGB")
    scale = 480 / picture.height
    picture = picture.resize((max(640, round(picture.width * scale)), 480), Image.LANCZOS).crop((0, 0, 640, 480))
    for i in range(frames):
        frame = picture.copy()
        x = 40 + (6 * i) % 540
        ImageDraw.Draw(frame).ellipse((x, 300, x + 40, 340), fill=(230, 40, 30), outline=(120, 20, 10), width=3)
        frame.save("%s/STILLPHOTO%04d.PNG" % (out, i + 1))


def sky(frames, out):
    """A still dusk sky, a smooth gradient from deep blue to orange with a
    faint glow, and a small dark plane crossing it, 4 pixels a frame."""
    width, height = 640, 480
    top, bottom = (18, 26, 72), (238, 142, 88)
    rows = []
    for y in range(height):
        t = y / (height - 1)
        rows.append([a + (b - a) * t for a, b in zip(top, bottom)])
    picture = Image.new("RGB", (width, height))
    pixels = []
    for y in range(height):
        for x in range(width):
            glow = 18 * max(0.0, 1 - ((x - 420) ** 2 + (y - 400) ** 2) / 260 ** 2)
            pixels.append(tuple(min(255, round(c + glow * w)) for c, w in zip(rows[y], (1.0, 0.6, 0.2))))
    picture.putdata(pixels)
    plane = [(0, 3, 22, 5), (8, 0, 12, 8), (1, 1, 3, 4)]
    for i in range(frames):
        frame = picture.copy()
        draw = ImageDraw.Draw(frame)
        x, y = 60 + 4 * i, 120 + i // 3
        for left, up, right, down in plane:
            draw.rectangle((x + left, y + up, x + right, y + down), fill=(36, 34, 44))
        frame.save("%s/SKY%04d.PNG" % (out, i + 1))


if __name__ == "__main__":
    {"editor": editor, "pixelart": pixelart, "stillphoto": stillphoto, "sky": sky}[sys.argv[1]](
        int(sys.argv[2]), sys.argv[3])
