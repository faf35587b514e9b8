#!/usr/bin/env python3
"""Draws the console's pictures and writes them to console/pictures/.

    tools/draw_pictures.py [FOLDER]      (default: console/pictures beside this script's folder)

Only the standard library (zlib and struct): shapes are filled with 4 x 4 sub-samples per pixel
for smooth edges, PNGs are written as 8-bit RGBA, the icon as 32-bit DIB images. The output is
the same at every run. The build never runs this script: its output is kept in the repository
and embedded from there (cmake/EmbedFiles.cmake); run it again after changing a drawing.

    tray.ico        tray and program icon: 128 x 128, 32 x 32 and 16 x 16 (a card on blue)
    switch_on.png   72 x 42, green rounded toggle with the knob on the right
    switch_off.png  72 x 42, grey rounded toggle with the knob on the left
    info.png        32 x 32, the message boxes' information icon (blue circle with an "i")
    about.png       200 x 150, the about page's picture (a shop front with a card)
    msg.png         12 x 12, the small red dot beside the side panel's log button
    addbkg.png      748 x 40, the title strip's background (a plain blue gradient)
"""
import os
import struct
import sys
import zlib

SUB = 4  # sub-samples per pixel along each axis


def rgb(hex_text, alpha=1.0):
    value = int(hex_text.lstrip("#"), 16)
    return ((value >> 16) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0, alpha)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


class Canvas:
    """Straight-alpha RGBA pixels in 0..1; shapes are painted over what is there."""

    def __init__(self, width, height, background=(0.0, 0.0, 0.0, 0.0)):
        self.width = width
        self.height = height
        self.pixels = [list(background) for _ in range(width * height)]

    def paint(self, inside, colour, box=None):
        """Paints colour (a tuple, or a function of x, y) where inside(x, y) holds."""
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0) - 1), max(0, int(y0) - 1)
        x1, y1 = min(self.width, int(x1) + 2), min(self.height, int(y1) + 2)
        step = 1.0 / SUB
        for py in range(y0, y1):
            for px in range(x0, x1):
                hits = 0
                for sy in range(SUB):
                    y = py + (sy + 0.5) * step
                    for sx in range(SUB):
                        if inside(px + (sx + 0.5) * step, y):
                            hits += 1
                if hits == 0:
                    continue
                coverage = hits / (SUB * SUB)
                src = colour(px + 0.5, py + 0.5) if callable(colour) else colour
                self.blend(px, py, src, coverage)

    def blend(self, px, py, src, coverage):
        dst = self.pixels[py * self.width + px]
        a = src[3] * coverage
        out_a = a + dst[3] * (1.0 - a)
        if out_a <= 0.0:
            return
        for i in range(3):
            dst[i] = (src[i] * a + dst[i] * dst[3] * (1.0 - a)) / out_a
        dst[3] = out_a

    def rows(self):
        """Rows of 8-bit RGBA, top first."""
        out = []
        for y in range(self.height):
            row = bytearray()
            for x in range(self.width):
                for v in self.pixels[y * self.width + x]:
                    row.append(max(0, min(255, int(round(v * 255.0)))))
            out.append(bytes(row))
        return out


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside, (x0, y0, x1, y1)


def circle(cx, cy, r):
    def inside(x, y):
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside, (cx - r, cy - r, cx + r, cy + r)


def fill(canvas, shape, colour):
    inside, box = shape
    canvas.paint(inside, colour, box)


def vertical(top, bottom, y0, y1):
    return lambda x, y: mix(top, bottom, min(1.0, max(0.0, (y - y0) / float(y1 - y0))))


# ---- the pictures ----------------------------------------------------------------------------


def draw_tray(size):
    """A white bank card with a chip on a blue rounded square; drawn on a 128 grid, scaled."""
    s = size / 128.0
    c = Canvas(size, size)
    fill(c, rounded_rect(4 * s, 4 * s, 124 * s, 124 * s, 24 * s),
         vertical(rgb("#3F95EA"), rgb("#1C5BB5"), 4 * s, 124 * s))
    fill(c, rounded_rect(18 * s, 36 * s, 110 * s, 96 * s, 9 * s), rgb("#000000", 0.18))
    fill(c, rounded_rect(16 * s, 32 * s, 108 * s, 92 * s, 9 * s), rgb("#FFFFFF"))
    fill(c, rounded_rect(16 * s, 44 * s, 108 * s, 56 * s, 0), rgb("#2A3F5F"))
    fill(c, rounded_rect(26 * s, 64 * s, 46 * s, 80 * s, 3 * s), rgb("#F2B632"))
    if size >= 32:
        fill(c, rounded_rect(56 * s, 66 * s, 96 * s, 70 * s, 2 * s), rgb("#9AA7B8"))
        fill(c, rounded_rect(56 * s, 75 * s, 84 * s, 79 * s, 2 * s), rgb("#9AA7B8"))
    return c


def draw_switch(on):
    c = Canvas(72, 42)
    track = rgb("#4CD964") if on else rgb("#C4C7CC")
    fill(c, rounded_rect(3, 6, 69, 36, 15), track)
    knob_x = 54 if on else 18
    fill(c, circle(knob_x, 22, 13), rgb("#000000", 0.22))
    fill(c, circle(knob_x, 21, 13), rgb("#FFFFFF"))
    return c


def draw_info():
    c = Canvas(32, 32)
    fill(c, circle(16, 16, 15), vertical(rgb("#42A0F0"), rgb("#1565C0"), 1, 31))
    fill(c, circle(16, 9, 2.4), rgb("#FFFFFF"))
    fill(c, rounded_rect(14, 13, 18, 24.5, 1), rgb("#FFFFFF"))
    fill(c, rounded_rect(12, 22.5, 20, 25, 1), rgb("#FFFFFF"))
    fill(c, rounded_rect(12, 13, 16, 15, 0.8), rgb("#FFFFFF"))
    return c


def draw_about():
    c = Canvas(200, 150)
    fill(c, rounded_rect(0, 0, 200, 150, 12), vertical(rgb("#EEF5FF"), rgb("#CFE3FB"), 0, 150))
    # The ground.
    fill(c, rounded_rect(20, 128, 180, 132, 2), rgb("#9DB7D6"))
    # The shop: walls, window and door.
    fill(c, rounded_rect(40, 44, 150, 128, 0), rgb("#FFF8EA"))
    fill(c, rounded_rect(50, 60, 88, 94, 3), rgb("#A9D2F5"))
    fill(c, rounded_rect(68, 60, 70, 94, 0), rgb("#FFF8EA"))
    fill(c, rounded_rect(98, 76, 126, 128, 3), rgb("#B7815A"))
    fill(c, circle(120, 104, 2), rgb("#F2D06B"))
    # The awning: red and white stripes with a scalloped edge.
    for i in range(6):
        colour = rgb("#E4513F") if i % 2 == 0 else rgb("#FFFFFF")
        x0 = 32 + i * 21
        fill(c, rounded_rect(x0, 26, x0 + 21, 44, 0), colour)
        fill(c, circle(x0 + 10.5, 44, 10.5), colour)
    fill(c, rounded_rect(30, 20, 160, 28, 3), rgb("#B83A2C"))
    # A card in front of the shop.
    fill(c, rounded_rect(112, 84, 180, 128, 6), rgb("#000000", 0.2))
    fill(c, rounded_rect(110, 80, 178, 124, 6), vertical(rgb("#3F95EA"), rgb("#1C5BB5"), 80, 124))
    fill(c, rounded_rect(110, 88, 178, 96, 0), rgb("#2A3F5F"))
    fill(c, rounded_rect(118, 102, 132, 114, 2), rgb("#F2B632"))
    fill(c, rounded_rect(140, 106, 170, 109, 1.5), rgb("#D6E6FA"))
    fill(c, rounded_rect(140, 113, 160, 116, 1.5), rgb("#D6E6FA"))
    return c


def draw_msg():
    c = Canvas(12, 12)
    fill(c, circle(6, 6, 5.5), rgb("#FFFFFF"))
    fill(c, circle(6, 6, 4.5), rgb("#F04438"))
    return c


def draw_addbkg():
    c = Canvas(748, 40)
    left, right = rgb("#2F80ED"), rgb("#5AA6F6")
    for x in range(748):
        colour = mix(left, right, x / 747.0)
        for y in range(40):
            c.pixels[y * 748 + x] = list(colour)
    return c


# ---- the file formats ------------------------------------------------------------------------


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered(row, previous, kind, bpp=4):
    out = bytearray([kind])
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        predictor = (0, a, b, (a + b) // 2, paeth(a, b, c))[kind]
        out.append((v - predictor) & 255)
    return bytes(out)


def png_bytes(canvas):
    """8-bit RGBA PNG; each row with the filter whose bytes sum smallest (signed)."""
    raw = bytearray()
    previous = bytes(canvas.width * 4)
    for row in canvas.rows():
        candidates = [filtered(row, previous, kind) for kind in range(5)]
        raw += min(candidates, key=lambda f: sum(v if v < 128 else 256 - v for v in f[1:]))
        previous = row
    header = struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) +
            png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b""))


def dib_bytes(canvas):
    """An icon image: BITMAPINFOHEADER (height doubled), BGRA rows bottom first, AND mask."""
    w, h = canvas.width, canvas.height
    rows = canvas.rows()
    colour = bytearray()
    for row in reversed(rows):
        for x in range(w):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(w):
            if row[4 * x + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(colour) + len(mask), 0, 0,
                         0, 0)
    return header + bytes(colour) + bytes(mask)


def ico_bytes(canvases):
    images = [dib_bytes(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, image in zip(canvases, images):
        out += struct.pack("<BBBBHHII", c.width % 256, c.height % 256, 0, 0, 1, 32, len(image),
                           offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "console", "pictures")
    os.makedirs(folder, exist_ok=True)
    files = {
        "tray.ico": ico_bytes([draw_tray(128), draw_tray(32), draw_tray(16)]),
        "switch_on.png": png_bytes(draw_switch(True)),
        "switch_off.png": png_bytes(draw_switch(False)),
        "info.png": png_bytes(draw_info()),
        "about.png": png_bytes(draw_about()),
        "msg.png": png_bytes(draw_msg()),
        "addbkg.png": png_bytes(draw_addbkg()),
    }
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        print("%-15s %6d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
