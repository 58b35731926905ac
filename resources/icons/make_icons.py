#!/usr/bin/env python3
"""Draws Quillfen's toolbar icons and application icon as RGBA PNG files.

Run from anywhere:  python3 resources/icons/make_icons.py
Needs numpy and OpenCV (Debian: python3-numpy, python3-opencv). Output is written
next to this script and is byte-for-byte reproducible.

Each toolbar icon is drawn on a 96x96 canvas (design units 0..96) and reduced to
24x24 with area averaging, in three looks: NAME.png, NAME-hot.png (hover: livelier
colours over a rounded highlight) and NAME-disabled.png (grey, light, translucent).
Each is also drawn at twice the size (NAME@2x.png, 48x48) for screens at 200 %.
The application icon is drawn in the same units at 4x and written at 64 and 48 px, and
at the hicolor theme's sizes (16 to 256 px) in app/.
"""
import math
import os

try:
    import cv2
    import numpy as np
except ImportError as e:
    raise SystemExit("make_icons.py needs numpy and OpenCV for this Python "
                     "(Debian: apt install python3-opencv; then run /usr/bin/python3): %s" % e)

OUT_DIR = os.path.dirname(os.path.abspath(__file__))
UNIT = 96.0          # design units per canvas side
SUB = 16             # sub-pixel factor for OpenCV's fixed-point coordinates (shift=4)

# Palette (RGB).
INK = (36, 38, 46)            # outlines and dark strokes
PAPER = (250, 250, 250)
SKY = (118, 190, 242)
HILL = (72, 168, 76)
HILL_FAR = (132, 200, 110)
SUN = (255, 206, 56)
ARROW = (245, 140, 20)        # the "load" arrow
METAL = (196, 202, 212)
WOOD = (176, 112, 60)
FG_RED = (226, 42, 42)
BG_BLUE = (40, 96, 232)
UNK_GREEN = (40, 190, 60)
MISS_MAGENTA = (226, 40, 214)
PLAY_GREEN = (44, 184, 80)
OUTLINE_W = 5                 # outline width in design units (~1.25 px at 24x24)


# ----------------------------------------------------------------------------- canvas
class Canvas:
    """Premultiplied float RGBA image; shapes are rasterised as anti-aliased coverage
    masks and composited with "over", so edges stay clean on a transparent background."""

    def __init__(self, size):
        self.n = size
        self.k = size / UNIT
        self.px = np.zeros((size, size, 4), np.float32)
        self.clip = None      # optional coverage mask limiting every paint

    def fixed(self, pts):
        return np.round(np.asarray(pts, float).reshape(-1, 2) * self.k * SUB).astype(np.int32)

    def mask(self, draw):
        m = np.zeros((self.n, self.n), np.uint8)
        draw(m)
        return m.astype(np.float32) / 255.0

    def paint(self, cover, color, alpha=1.0):
        a = cover * alpha
        if self.clip is not None:
            a = a * self.clip
        rgb = np.array(color[:3], np.float32) / 255.0
        self.px *= (1.0 - a)[..., None]
        self.px[..., :3] += a[..., None] * rgb
        self.px[..., 3] += a

    def width(self, w):
        return max(1, int(round(w * self.k)))

    # --- primitives in design units
    def fill_mask(self, pts):
        return self.mask(lambda m: cv2.fillPoly(m, [self.fixed(pts)], 255, cv2.LINE_AA, 4))

    def poly(self, pts, fill=None, line=INK, w=OUTLINE_W, closed=True, alpha=1.0):
        if fill is not None:
            self.paint(self.fill_mask(pts), fill, alpha)
        if line is not None and w:
            self.paint(self.mask(lambda m: cv2.polylines(
                m, [self.fixed(pts)], closed, 255, self.width(w), cv2.LINE_AA, 4)), line, alpha)

    def line(self, p, q, color=INK, w=OUTLINE_W, alpha=1.0):
        self.poly([p, q], None, color, w, closed=False, alpha=alpha)

    def circle(self, c, r, fill=None, line=INK, w=OUTLINE_W, alpha=1.0):
        self.poly(arc(c, r, 0, 360, 48), fill, line, w, alpha=alpha)

    def rrect(self, x0, y0, x1, y1, r, fill=None, line=INK, w=OUTLINE_W, alpha=1.0):
        self.poly(rrect_pts(x0, y0, x1, y1, r), fill, line, w, alpha=alpha)

    # --- output
    def rgba8(self, size):
        """Area-averaged reduction to size x size, un-premultiplied, as 8-bit BGRA."""
        small = cv2.resize(self.px, (size, size), interpolation=cv2.INTER_AREA)
        return to_bgra8(small)


def unpremultiply(pm):
    """Straight RGB (H x W x 3) and alpha (H x W x 1) of a premultiplied image."""
    a = np.clip(pm[..., 3:4], 0.0, 1.0)
    return np.where(a > 1e-6, pm[..., :3] / np.maximum(a, 1e-6), 0.0), a


def to_bgra8(pm):
    rgb, a = unpremultiply(pm)
    out = np.concatenate([rgb[..., ::-1], a], 2)
    return np.clip(np.round(out * 255.0), 0, 255).astype(np.uint8)


# ----------------------------------------------------------------------------- geometry
def arc(c, r, a0, a1, n=24, ry=None):
    """Points on a circular (or elliptical, with ry) arc from angle a0 to a1 degrees;
    angles grow clockwise on screen (y points down)."""
    ry = r if ry is None else ry
    t = np.radians(np.linspace(a0, a1, n))
    return np.stack([c[0] + r * np.cos(t), c[1] + ry * np.sin(t)], 1)


def rrect_pts(x0, y0, x1, y1, r):
    return np.concatenate([
        arc((x1 - r, y0 + r), r, -90, 0, 8), arc((x1 - r, y1 - r), r, 0, 90, 8),
        arc((x0 + r, y1 - r), r, 90, 180, 8), arc((x0 + r, y0 + r), r, 180, 270, 8)])


def frame_of(origin, angle):
    """Maps local (s, t) points to the page: s runs along `angle` degrees (clockwise
    from +x), t to its right-hand side."""
    u = np.array([math.cos(math.radians(angle)), math.sin(math.radians(angle))])
    v = np.array([-u[1], u[0]])
    o = np.asarray(origin, float)
    return lambda pts: o + np.asarray(pts, float).reshape(-1, 2) @ np.stack([u, v])


def ribbon(to_page, profile, s0, s1, n=24):
    """Closed outline of a shape symmetric about the local s axis with half-width
    profile(s), sampled from s0 to s1."""
    s = np.linspace(s0, s1, n)
    w = np.array([profile(x) for x in s])
    side_a = np.stack([s, w], 1)
    side_b = np.stack([s[::-1], -w[::-1]], 1)
    return to_page(np.concatenate([side_a, side_b]))


# ----------------------------------------------------------------------------- shared glyphs
def arrow(cv, tail, tip, color=ARROW, shaft=16, head=38, head_len=24):
    """Bold outlined arrow from tail to tip."""
    tail, tip = np.asarray(tail, float), np.asarray(tip, float)
    d = tip - tail
    length = float(np.hypot(*d))
    f = frame_of(tail, math.degrees(math.atan2(d[1], d[0])))
    b = length - head_len
    cv.poly(f([(0, -shaft / 2), (b, -shaft / 2), (b, -head / 2), (length, 0),
               (b, head / 2), (b, shaft / 2), (0, shaft / 2)]), color, INK, OUTLINE_W)


def photo(cv, x0, y0, x1, y1):
    """Landscape picture: sky, sun, two hills, in a dark rounded frame."""
    w, h = x1 - x0, y1 - y0
    cv.rrect(x0, y0, x1, y1, 4, SKY, None)
    cv.circle((x1 - 0.27 * w, y0 + 0.3 * h), 0.12 * min(w, h) + 2, SUN, None)
    xs = np.linspace(x0, x1, 20)
    far = [(x, y0 + h * (0.62 - 0.22 * math.sin(math.pi * (x - x0) / w * 0.9 + 0.5))) for x in xs]
    cv.poly(far + [(x1, y1), (x0, y1)], HILL_FAR, None)
    near = [(x, y0 + h * (0.55 + 0.3 * ((x - x0) / w - 0.3) ** 2)) for x in xs[:14]]
    cv.poly(near + [(xs[13], y1), (x0, y1)], HILL, None)
    cv.rrect(x0, y0, x1, y1, 4, None, INK, OUTLINE_W + 1)


def checker(cv, x0, y0, x1, y1, cells=4):
    """Transparency checkerboard in a dark frame."""
    cv.rrect(x0, y0, x1, y1, 3, (250, 250, 250), None)
    cw, ch = (x1 - x0) / cells, (y1 - y0) / cells
    for i in range(cells):
        for j in range(cells):
            if (i + j) % 2:
                cv.poly([(x0 + i * cw, y0 + j * ch), (x0 + (i + 1) * cw, y0 + j * ch),
                         (x0 + (i + 1) * cw, y0 + (j + 1) * ch), (x0 + i * cw, y0 + (j + 1) * ch)],
                        (168, 172, 180), None)
    cv.rrect(x0, y0, x1, y1, 3, None, INK, OUTLINE_W + 1)


def bust_parts(cx, top, size):
    """Outlines of a head-and-shoulders silhouette of height `size` starting at `top`:
    a round head and a half-disc for the shoulders."""
    head = arc((cx, top + 0.26 * size), 0.22 * size, 0, 360, 48)
    shoulders = arc((cx, top + size), 0.44 * size, 180, 360, 24)
    return head, shoulders


def bust(cv, cx, top, size, fill, line=INK, w=OUTLINE_W):
    for part in bust_parts(cx, top, size):
        cv.poly(part, fill, line, w)


def bust_mask(cv, cx, top, size):
    """Coverage of the silhouette drawn by bust(), for soft effects."""
    return np.maximum(*[cv.fill_mask(part) for part in bust_parts(cx, top, size)])


def brush(cv, tip_color, tip=(10, 86), angle=-45, scale=1.0):
    """Paint brush lying diagonally: coloured bristles at `tip`, metal ferrule, wooden handle."""
    g = frame_of(tip, angle)
    f = lambda pts: g(np.asarray(pts, float).reshape(-1, 2) * scale)
    handle = ribbon(f, lambda s: 6.5 - 2.0 * (s - 60) / 50, 60, 108, 8)
    end = f(arc((108, 0), 4.6, -90, 90, 10))
    cv.poly(np.concatenate([handle[:8], end, handle[8:]]), WOOD, INK, OUTLINE_W)
    cv.poly(f([(42, -12), (62, -9), (62, 9), (42, 12)]), METAL, INK, OUTLINE_W)
    cv.line(f([(52, -10)])[0], f([(52, 10)])[0], INK, 3)
    bristles = ribbon(f, lambda s: 16.0 * math.sin(math.pi / 2 * min(1.0, s / 34.0)) ** 0.7, 0, 44, 28)
    cv.poly(bristles, tip_color, INK, OUTLINE_W)


def bucket(cv, paint, origin=(6, 28), angle=32):
    """Paint bucket tipped to the right, paint pouring from its mouth into a puddle."""
    f = frame_of(origin, angle)
    # Local frame: s from the bucket's base to its mouth, t across it (negative t is "up").
    cv.poly(arc((58, 86), 26, 0, 360, 40, ry=7), paint, INK, 5)                  # puddle
    stream = [(44, 54), (54, 66), (58, 86)]
    cv.poly(stream, None, INK, 17, closed=False)
    cv.poly(stream, None, paint, 8, closed=False)
    cv.poly(f(arc((22, -14), 19, 180, 360, 16, ry=13)), None, INK, 6)            # bail handle
    cv.poly(f([(0, -15), (42, -22), (42, 22), (0, 15)]), (214, 220, 230), INK, OUTLINE_W + 1)
    cv.poly(f(arc((42, 0), 7, 0, 360, 32, ry=22)), paint, INK, 5)                # paint in the mouth


def magnifier(cv, sign):
    cv.line((60, 60), (86, 86), INK, 16)
    cv.line((58, 58), (66, 66), INK, 9)
    cv.circle((40, 40), 29, (226, 238, 252), INK, 9)
    cv.line((26, 40), (54, 40), INK, 9)
    if sign == "+":
        cv.line((40, 26), (40, 54), INK, 9)


def sparkle(cv, c, r, color=SUN):
    pts = []
    for i in range(8):
        rr = r if i % 2 == 0 else r * 0.3
        a = math.radians(-90 + i * 45)
        pts.append((c[0] + rr * math.cos(a), c[1] + rr * math.sin(a)))
    cv.poly(pts, color, INK, 4)


def move_arrows(cv, c, reach, color=BG_BLUE):
    """Four arrow heads pointing away from c."""
    for ang in (0, 90, 180, 270):
        f = frame_of(c, ang)
        cv.poly(f([(reach - 20, -17), (reach, 0), (reach - 20, 17)]), color, INK, 5)


# ----------------------------------------------------------------------------- icons
def icon_new(cv):
    cv.poly([(18, 6), (60, 6), (80, 26), (80, 90), (18, 90)], PAPER, INK, 6)
    cv.poly([(60, 6), (60, 26), (80, 26)], (206, 212, 222), INK, 5)


def icon_open(cv):
    cv.poly([(8, 14), (34, 14), (42, 22), (80, 22), (80, 84), (8, 84)], (212, 150, 40), INK, 6)
    cv.poly([(24, 40), (93, 40), (78, 84), (8, 84)], (252, 208, 92), INK, 6)


def icon_save(cv):
    cv.poly([(9, 9), (74, 9), (87, 22), (87, 87), (9, 87)], (56, 104, 196), INK, 6)
    cv.rrect(26, 9, 68, 36, 2, (210, 216, 226), INK, 5)
    cv.poly([(52, 15), (60, 15), (60, 30), (52, 30)], INK, None)
    cv.rrect(20, 50, 76, 87, 3, PAPER, INK, 5)
    cv.line((28, 62), (68, 62), (150, 158, 172), 4)
    cv.line((28, 74), (68, 74), (150, 158, 172), 4)


def icon_load_image(cv):
    photo(cv, 24, 8, 92, 72)
    arrow(cv, (6, 90), (44, 52))


def icon_load_trimap(cv):
    x0, y0, x1, y1 = 24, 8, 92, 72
    bands = [(20, 20, 22), (128, 128, 128), (252, 252, 252)]
    bw = (x1 - x0) / 3
    for i, col in enumerate(bands):
        cv.poly([(x0 + i * bw, y0), (x0 + (i + 1) * bw, y0), (x0 + (i + 1) * bw, y1),
                 (x0 + i * bw, y1)], col, None)
    cv.rrect(x0, y0, x1, y1, 2, None, INK, OUTLINE_W + 1)
    arrow(cv, (6, 90), (44, 52))


def icon_load_background(cv):
    photo(cv, 34, 6, 92, 56)
    checker(cv, 22, 26, 72, 74, 4)
    arrow(cv, (6, 90), (40, 56))


def icon_set_bg_color(cv):
    pivot = (22, 82)
    for ang, col in ((-100, (40, 96, 232)), (-72, (40, 180, 70)), (-44, (232, 52, 52))):
        f = frame_of(pivot, ang)
        cv.poly(f(rrect_pts(-10, -14, 70, 14, 5)), col, INK, 5)
        cv.circle(f([(-2, 0)])[0], 4.5, PAPER, INK, 3)


def icon_zoom_in(cv):
    magnifier(cv, "+")


def icon_zoom_out(cv):
    magnifier(cv, "-")


def icon_next(cv):
    cv.rrect(6, 6, 62, 52, 4, (214, 218, 226), INK, 6)
    photo(cv, 22, 20, 80, 66)
    arrow(cv, (40, 80), (94, 80), PLAY_GREEN, shaft=16, head=34, head_len=22)


def icon_run_matting(cv):
    cv.rrect(6, 6, 70, 72, 6, (22, 22, 26), INK, 5)
    bust(cv, 38, 16, 56, PAPER, None)
    cv.rrect(6, 6, 70, 72, 6, None, INK, 6)
    cv.poly([(48, 40), (92, 66), (48, 92)], PLAY_GREEN, INK, 6)


def icon_improve_fg(cv):
    bust(cv, 36, 26, 66, (238, 148, 72), INK, 6)
    sparkle(cv, (70, 26), 25)
    sparkle(cv, (88, 56), 10)


def icon_fg_brush(cv):
    brush(cv, FG_RED)


def icon_bg_brush(cv):
    brush(cv, BG_BLUE)


def icon_unknown_brush(cv):
    brush(cv, UNK_GREEN)


def icon_missing_brush(cv):
    brush(cv, MISS_MAGENTA)


def icon_brush_properties(cv):
    brush(cv, (150, 154, 164), tip=(8, 70), angle=-45, scale=0.78)
    for y, knob in ((62, 78), (84, 58)):
        cv.line((44, y), (90, y), INK, 10)
        cv.line((44, y), (90, y), (176, 182, 194), 4)
        cv.circle((knob, y), 9, (255, 255, 255), INK, 5)


def icon_flood_fill(cv):
    bucket(cv, BG_BLUE)


def icon_clear_input(cv):
    f = frame_of((14, 66), -40)
    cv.poly(f(rrect_pts(0, -17, 30, 17, 4)), (244, 136, 150), INK, 6)
    cv.poly(f(rrect_pts(28, -17, 84, 17, 4)), (120, 160, 224), INK, 6)
    cv.line((10, 90), (86, 90), (120, 126, 138), 6)


def icon_move_foreground(cv):
    bust(cv, 48, 29, 38, (238, 148, 72), INK, 5)
    move_arrows(cv, (48, 48), 46)


ICONS = {
    "new": icon_new, "open": icon_open, "save": icon_save,
    "load-image": icon_load_image, "load-trimap": icon_load_trimap,
    "load-background": icon_load_background, "set-bg-color": icon_set_bg_color,
    "zoom-in": icon_zoom_in, "zoom-out": icon_zoom_out, "next": icon_next,
    "run-matting": icon_run_matting, "improve-fg": icon_improve_fg,
    "fg-brush": icon_fg_brush, "bg-brush": icon_bg_brush,
    "unknown-brush": icon_unknown_brush, "missing-brush": icon_missing_brush,
    "brush-properties": icon_brush_properties, "flood-fill": icon_flood_fill,
    "clear-input": icon_clear_input, "move-foreground": icon_move_foreground,
}


# ----------------------------------------------------------------------------- looks
def livelier(pm):
    """Hover look: a little more saturated and brighter."""
    rgb, a = unpremultiply(pm)
    hsv = cv2.cvtColor(np.clip(rgb, 0, 1).astype(np.float32), cv2.COLOR_RGB2HSV)
    hsv[..., 1] = np.clip(hsv[..., 1] * 1.2, 0, 1)
    hsv[..., 2] = np.clip(hsv[..., 2] * 1.1 + 0.03, 0, 1)
    rgb = cv2.cvtColor(hsv, cv2.COLOR_HSV2RGB)
    return np.concatenate([rgb * a, a], 2)


def greyed(pm):
    """Disabled look: grey, lightened towards white, at reduced opacity."""
    rgb, a = unpremultiply(pm)
    grey = rgb @ np.array([0.299, 0.587, 0.114], np.float32)
    grey = (0.4 + 0.5 * grey)[..., None].repeat(3, 2)
    a = a * 0.55
    return np.concatenate([grey * a, a], 2)


def hot(cv_icon):
    """Rounded highlight plate behind the livelier drawing."""
    plate = Canvas(cv_icon.n)
    plate.rrect(2, 2, 94, 94, 16, (150, 196, 255), None, alpha=0.30)
    plate.rrect(2, 2, 94, 94, 16, None, (96, 156, 240), 4, alpha=0.55)
    top = livelier(cv_icon.px)
    plate.px = top + plate.px * (1.0 - top[..., 3:4])
    return plate


def write(name, bgra):
    os.makedirs(os.path.dirname(os.path.join(OUT_DIR, name)), exist_ok=True)
    cv2.imwrite(os.path.join(OUT_DIR, name), bgra, [cv2.IMWRITE_PNG_COMPRESSION, 9])


# ----------------------------------------------------------------------------- app icon
def feather(cv, nib, tip, vane_fill=(252, 220, 130), ink=(72, 40, 18)):
    """Quill pen: a gently curved shaft from nib to tip, an asymmetric vane with
    a V notch on each side, and a few barb strokes."""
    d = np.subtract(tip, nib)
    length = float(np.hypot(*d))
    f0 = frame_of(nib, math.degrees(math.atan2(d[1], d[0])))
    bend = lambda s: -7.0 * math.sin(math.pi * s / length)      # curve towards the upper left
    f = lambda pts: f0([(s, t + bend(s)) for s, t in np.asarray(pts, float).reshape(-1, 2)])
    s0 = 0.24 * length

    def width(s, side):
        x = (s - s0) / (length - s0)
        w = math.sin(math.pi * min(max(x, 0.0), 1.0) ** 0.8) ** 0.7
        return w * (15.0 if side > 0 else 12.0)

    def edge(side, notches):
        pts = []
        for s in np.linspace(s0, length, 36):
            w = width(s, side)
            if any(0 <= s - n < 5 for n in notches):
                w *= 0.5                                        # V notch cut into the vane
            pts.append((s, side * w))
        return pts

    right = edge(+1, (0.58 * length,))
    left = edge(-1, (0.68 * length,))
    cv.poly(f(right + left[::-1]), vane_fill, ink, 4)
    for k in range(4):
        s = s0 + (0.16 + 0.18 * k) * (length - s0)
        for side in (+1, -1):
            cv.line(f([(s, 0)])[0], f([(s + 7, side * width(s + 7, side) * 0.6)])[0], (214, 160, 80), 2)
    shaft = np.linspace(s0, length - 4, 16)
    cv.poly(f([(x, 0) for x in shaft]), None, ink, 3.5, closed=False)
    calamus = np.linspace(0, s0, 8)                                   # bare quill tapering to the nib
    cv.poly(f([(x, -0.4 - 2.2 * x / s0) for x in calamus] + [(x, 0.4 + 2.2 * x / s0) for x in calamus[::-1]]),
            ink, ink, 1.5)


def app_icon(size):
    cv = Canvas(size)
    plate = cv.fill_mask(rrect_pts(4, 4, 92, 92, 20))
    # Background: vertical gradient from teal to deep blue inside the rounded plate.
    y = np.linspace(0, 1, size, dtype=np.float32)[:, None].repeat(size, 1)
    for c in range(3):
        top, bottom = (30, 140, 160)[c], (24, 44, 110)[c]
        cv.px[..., c] = plate * (top + (bottom - top) * y) / 255.0
    cv.px[..., 3] = plate
    cv.clip = plate
    # Soft matte-like silhouette.
    soft = bust_mask(cv, 38, 20, 80)
    soft = cv2.GaussianBlur(soft, (0, 0), 1.8 * cv.k)
    cv.paint(soft, (236, 244, 250), 0.6)
    feather(cv, (16, 88), (80, 14))
    cv.clip = None
    return cv


# ----------------------------------------------------------------------------- main
def main():
    for name, draw in ICONS.items():
        cv = Canvas(96)
        draw(cv)
        write(name + ".png", cv.rgba8(24))
        write(name + "-hot.png", hot(cv).rgba8(24))
        dis = Canvas(96)
        dis.px = greyed(cv.px)
        write(name + "-disabled.png", dis.rgba8(24))
        # Twice the size, for screens at 200 %: the toolkit picks NAME@2x.png.
        cv2x = Canvas(192)
        draw(cv2x)
        write(name + "@2x.png", cv2x.rgba8(48))
        write(name + "-hot@2x.png", hot(cv2x).rgba8(48))
        dis2x = Canvas(192)
        dis2x.px = greyed(cv2x.px)
        write(name + "-disabled@2x.png", dis2x.rgba8(48))
    write("quillfen.png", app_icon(256).rgba8(64))
    write("quillfen-48.png", app_icon(192).rgba8(48))
    # The application icon at the desktop's usual sizes (hicolor theme).
    for size in (16, 24, 32, 48, 64, 128, 256):
        write("app/quillfen-%d.png" % size, app_icon(4 * size).rgba8(size))


if __name__ == "__main__":
    main()
