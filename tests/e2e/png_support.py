"""PNG files for the end-to-end tests: written by Pillow, ImageMagick and
ffmpeg in every colour type and bit depth, read back the way the program
must read them, and made byte by byte for the broken ones."""
import os
import struct
import subprocess
import zlib

from e2e_support import CONVERT, FFMPEG, require_tool

from PIL import Image

SIGNATURE = b"\x89PNG\r\n\x1a\n"


# ---- the real writers --------------------------------------------------

def _pillow(convert, **options):
    def write(picture, path):
        convert(picture).save(path, format="PNG", **options)
    return write


def _imagemagick(*arguments):
    def write(picture, path):
        require_tool(CONVERT)
        source = path + ".src.png"
        picture.save(source)
        subprocess.run([CONVERT, source] + list(arguments[:-1]) + [arguments[-1] + path],
                       check=True, capture_output=True)
        os.remove(source)
    return write


def _ffmpeg(pix_fmt):
    def write(picture, path):
        require_tool(FFMPEG)
        source = path + ".src.png"
        picture.save(source)
        subprocess.run([FFMPEG, "-v", "error", "-y", "-i", source, "-pix_fmt", pix_fmt, "-f", "image2",
                        "-c:v", "png", path], check=True, capture_output=True)
        os.remove(source)
    return write


def _grey16(picture):
    grey = picture.convert("L")
    # Pillow's 16-bit grey: each 8-bit value v as v * 257, little-endian.
    return Image.frombytes("I;16", grey.size, bytes(b for v in grey.tobytes() for b in (v, v)))


def _with_alpha(picture, mode):
    out = picture.convert(mode)
    ramp = Image.linear_gradient("L").resize(picture.size)
    out.putalpha(ramp)
    return out


GREY = ["-alpha", "off", "-colorspace", "Gray"]

# (label, writer, (bit depth, colour type, interlaced)) -- colour types: 0
# grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA.
WRITERS = [
    ("pillow grey 1", _pillow(lambda p: p.convert("L").convert("1", dither=Image.Dither.NONE)), (1, 0, 0)),
    ("pillow grey 8", _pillow(lambda p: p.convert("L")), (8, 0, 0)),
    ("pillow grey 16", _pillow(_grey16), (16, 0, 0)),
    ("pillow grey+alpha 8", _pillow(lambda p: _with_alpha(p, "LA")), (8, 4, 0)),
    ("pillow rgb 8", _pillow(lambda p: p), (8, 2, 0)),
    ("pillow rgba 8", _pillow(lambda p: _with_alpha(p, "RGBA")), (8, 6, 0)),
    ("pillow palette 1", _pillow(lambda p: p.quantize(2), bits=1), (1, 3, 0)),
    ("pillow palette 2", _pillow(lambda p: p.quantize(4), bits=2), (2, 3, 0)),
    ("pillow palette 4", _pillow(lambda p: p.quantize(16), bits=4), (4, 3, 0)),
    ("pillow palette 8", _pillow(lambda p: p.quantize(256)), (8, 3, 0)),
    ("pillow palette 8 with tRNS", _pillow(lambda p: p.quantize(256), transparency=0), (8, 3, 0)),
    ("imagemagick grey 1", _imagemagick(*GREY, "-define", "png:color-type=0", "-define", "png:bit-depth=1", ""),
     (1, 0, 0)),
    ("imagemagick grey 2", _imagemagick(*GREY, "-depth", "2", "-define", "png:color-type=0",
                                        "-define", "png:bit-depth=2", ""), (2, 0, 0)),
    ("imagemagick grey 4", _imagemagick(*GREY, "-depth", "4", "-define", "png:color-type=0",
                                        "-define", "png:bit-depth=4", ""), (4, 0, 0)),
    ("imagemagick grey 16", _imagemagick(*GREY, "-depth", "16", ""), (16, 0, 0)),
    ("imagemagick grey+alpha 16", _imagemagick("-colorspace", "Gray", "-depth", "16",
                                               "-define", "png:color-type=4", ""), (16, 4, 0)),
    ("imagemagick rgb 16", _imagemagick("-alpha", "off", "PNG48:"), (16, 2, 0)),
    ("imagemagick rgba 16", _imagemagick("-alpha", "set", "-channel", "A", "-evaluate", "set", "60%",
                                         "+channel", "PNG64:"), (16, 6, 0)),
    ("imagemagick palette 8", _imagemagick("-alpha", "off", "-colors", "200", "PNG8:"), (8, 3, 0)),
    ("imagemagick rgb 8 Adam7", _imagemagick("-alpha", "off", "-interlace", "PNG", "PNG24:"), (8, 2, 1)),
    ("imagemagick rgba 16 Adam7", _imagemagick("-interlace", "PNG", "PNG64:"), (16, 6, 1)),
    ("imagemagick grey 2 Adam7", _imagemagick(*GREY, "-depth", "2", "-define", "png:color-type=0",
                                              "-define", "png:bit-depth=2", "-interlace", "PNG", ""), (2, 0, 1)),
    ("imagemagick palette 8 Adam7", _imagemagick("-alpha", "off", "-colors", "100", "-interlace", "PNG",
                                                 "PNG8:"), (8, 3, 1)),
    ("ffmpeg rgb24", _ffmpeg("rgb24"), (8, 2, 0)),
    ("ffmpeg rgba", _ffmpeg("rgba"), (8, 6, 0)),
    ("ffmpeg rgb48be", _ffmpeg("rgb48be"), (16, 2, 0)),
    ("ffmpeg rgba64be", _ffmpeg("rgba64be"), (16, 6, 0)),
    ("ffmpeg gray", _ffmpeg("gray"), (8, 0, 0)),
    ("ffmpeg gray16be", _ffmpeg("gray16be"), (16, 0, 0)),
    ("ffmpeg ya8", _ffmpeg("ya8"), (8, 4, 0)),
    ("ffmpeg ya16be", _ffmpeg("ya16be"), (16, 4, 0)),
    ("ffmpeg monob", _ffmpeg("monob"), (1, 0, 0)),
    ("ffmpeg pal8", _ffmpeg("pal8"), (8, 3, 0)),
]


def header_of(path):
    """(bit depth, colour type, interlaced) of a PNG file."""
    with open(path, "rb") as f:
        data = f.read(33)
    _, _, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", data[16:29])
    return depth, colour_type, interlace


def read_png_rgb(path):
    """The picture's 8-bit RGB as decoders give it by default: 16-bit
    samples keep their high byte, low-depth grey is scaled to 0..255,
    alpha and tRNS are dropped, no gamma. Pillow does all of that except for
    16-bit grey, which it clips; that one is taken from the raw samples."""
    with Image.open(path) as picture:
        picture.load()
        if picture.mode in ("I", "I;16", "I;16B"):
            raw = picture.tobytes("raw", "I;16B")
            return Image.frombytes("L", picture.size, raw[0::2]).convert("RGB")
        return picture.convert("RGB")


# ---- made byte by byte -------------------------------------------------

def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def ihdr(width, height, depth=8, colour_type=2, interlace=0):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace))


def rgb_png(width, height, rows=None, idat_pieces=1):
    """An 8-bit RGB PNG with filter 0 on every row, its image data split
    over `idat_pieces` IDAT chunks."""
    if rows is None:
        rows = [bytes((x * 5 + y * 3 + c * 70) & 0xFF for x in range(width) for c in range(3))
                for y in range(height)]
    stream = zlib.compress(b"".join(b"\0" + row for row in rows))
    step = -(-len(stream) // idat_pieces)
    idats = b"".join(chunk(b"IDAT", stream[i:i + step]) for i in range(0, len(stream), step))
    return SIGNATURE + ihdr(width, height) + idats + chunk(b"IEND", b"")


def chunk_offsets(data, kind):
    """Offsets of the length fields of every chunk of this kind."""
    offsets, at = [], len(SIGNATURE)
    while at + 8 <= len(data):
        length = struct.unpack(">I", data[at:at + 4])[0]
        if data[at + 4:at + 8] == kind:
            offsets.append(at)
        at += 12 + length
    return offsets


def grey_png(width, height, depth):
    """A grey PNG of 1 to 8 bits, a ramp of samples, filter 0 on every row."""
    per_byte = 8 // depth
    rows = []
    for y in range(height):
        samples = [(x + y) % (1 << depth) for x in range(width)]
        row = bytearray()
        for at in range(0, width, per_byte):
            byte = 0
            for i, sample in enumerate(samples[at:at + per_byte]):
                byte |= sample << (8 - depth * (i + 1))
            row.append(byte)
        rows.append(b"\0" + bytes(row))
    return SIGNATURE + ihdr(width, height, depth, 0) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + \
        chunk(b"IEND", b"")


def _signature_byte(data, offset, value):
    return data[:offset] + bytes([value]) + data[offset + 1:]


def _header_field(data, offset, value):
    """IHDR with one byte of its data changed and its CRC made to match."""
    fields = bytearray(data[16:29])
    fields[offset] = value
    return data[:8] + chunk(b"IHDR", bytes(fields)) + data[33:]


def _last_idat_crc_wrong(data):
    at = chunk_offsets(data, b"IDAT")[-1]
    length = struct.unpack(">I", data[at:at + 4])[0]
    crc = at + 8 + length
    return data[:crc] + bytes([data[crc] ^ 0x20]) + data[crc + 1:]


def _without_image_data(data):
    at = chunk_offsets(data, b"IDAT")[0]
    length = struct.unpack(">I", data[at:at + 4])[0]
    return data[:at] + data[at + 12 + length:]


# The damaged files of the usual PNG test suite, one of each kind, rebuilt
# here: (name, contents, what is wrong in the decoder's words).
DAMAGED = [
    ("xs1n0g01", lambda: _signature_byte(grey_png(32, 32, 1), 0, 0x09), "invalid signature"),
    ("xs2n0g01", lambda: _signature_byte(grey_png(32, 32, 1), 1, ord("Q")), "invalid signature"),
    ("xs4n0g01", lambda: _signature_byte(grey_png(32, 32, 1), 3, ord("g")), "invalid signature"),
    ("xs7n0g01", lambda: _signature_byte(grey_png(32, 32, 1), 6, ord(" ")), "invalid signature"),
    ("xcrn0g04", lambda: grey_png(32, 32, 4).replace(b"\n", b"\r\n"), "invalid signature"),
    ("xlfn0g04", lambda: grey_png(32, 32, 4).replace(b"\r", b"\r\n"), "invalid signature"),
    ("xhdn0g08", lambda: _signature_byte(grey_png(32, 32, 8), 29, grey_png(32, 32, 8)[29] ^ 1),
     "invalid chunk checksum"),
    ("xc1n0g08", lambda: _header_field(grey_png(32, 32, 8), 9, 1), "invalid color type"),
    ("xc9n2c08", lambda: _header_field(rgb_png(32, 32), 9, 9), "invalid color type"),
    ("xd0n2c08", lambda: _header_field(rgb_png(32, 32), 8, 0), "invalid bit depth"),
    ("xd3n2c08", lambda: _header_field(rgb_png(32, 32), 8, 3), "invalid bit depth"),
    ("xd9n2c08", lambda: _header_field(rgb_png(32, 32), 8, 99), "invalid bit depth"),
    ("xdtn0g01", lambda: _without_image_data(grey_png(32, 32, 1)), None),
    ("xcsn0g01", lambda: _last_idat_crc_wrong(grey_png(32, 32, 1)), "invalid chunk checksum"),
]
