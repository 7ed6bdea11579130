#!/usr/bin/env python3
"""Writes the game's vector art (SVG) under assets/Sprites.

    python3 tools/make_art.py [assets folder]

Standard library only; the output is deterministic. The SVG subset used here is what
SDL2_image's rasteriser draws: paths, circles, ellipses, rects, groups with
transforms, linear and radial gradients in bounding-box units, opacity. No text,
filters, masks or clip paths.

Fruit framing (assets/README.md repeats it for the gameplay code): every fruit and
face sprite has viewBox 0 0 100 100; the fruit body is a circle centred in the
square whose diameter, outline included, is 80 % of the width. Stems, leaves and
crowns live in the 10 % margin above it.
"""
import math
import os
import sys

ROOT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets")
WRITTEN = []

CX, CY, R = 50.0, 50.0, 40.0  # the fruit body, outline included
OUTLINE = 3.0


def write(path, width, height, body, defs=""):
    full = os.path.join(ROOT, "Sprites", path + ".svg")
    os.makedirs(os.path.dirname(full), exist_ok=True)
    text = (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n')
    if defs:
        text += f"<defs>{defs}</defs>\n"
    text += body + "\n</svg>\n"
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)
    WRITTEN.append("Sprites/" + path)


def f(v):
    return f"{v:.2f}".rstrip("0").rstrip(".")


def radial(gid, stops, fx=0.35, fy=0.3, r=0.75):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
    # Percentages: the rasteriser reads bare numbers as user units.
    p = lambda v: f"{f(v * 100)}%"
    return (f'<radialGradient id="{gid}" cx="{p(fx)}" cy="{p(fy)}" r="{p(r)}" fx="{p(fx)}" fy="{p(fy)}">{s}</radialGradient>')


def linear(gid, stops, x1=0, y1=0, x2=0, y2=1):
    s = "".join(f'<stop offset="{o}" stop-color="{c}"/>' for o, c in stops)
    p = lambda v: f"{f(v * 100)}%"
    return f'<linearGradient id="{gid}" x1="{p(x1)}" y1="{p(y1)}" x2="{p(x2)}" y2="{p(y2)}">{s}</linearGradient>'


def mix(a, b, t):
    a = [int(a[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(b[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02x}" for x, y in zip(a, b))


def lighter(c, t):
    return mix(c, "#ffffff", t)


def darker(c, t):
    return mix(c, "#000000", t)


class Rand:
    """A small LCG: the same speckles on every run."""

    def __init__(self, seed):
        self.s = seed

    def next(self):
        self.s = (self.s * 1103515245 + 12345) & 0x7FFFFFFF
        return self.s / 0x7FFFFFFF


def points_in_circle(n, radius, seed, cx=CX, cy=CY):
    rnd = Rand(seed)
    out = []
    golden = math.pi * (3 - math.sqrt(5))
    for i in range(n):
        rr = radius * math.sqrt((i + 0.5) / n)
        a = i * golden + rnd.next() * 0.4
        out.append((cx + rr * math.cos(a), cy + rr * math.sin(a), a))
    return out


def chord(y, r=R - OUTLINE):
    """x extent of the body at height y."""
    d = y - CY
    if abs(d) >= r:
        return None
    h = math.sqrt(r * r - d * d)
    return CX - h, CX + h


# --- fruit pieces --------------------------------------------------------------------

def body(pid, base, shade=None, light=None, outline=None):
    """Round body in flat layers: a shade crescent low right, the base colour, a soft
    light patch up left, a darker outline. (Radial gradients are avoided: the
    rasteriser draws them poorly.)"""
    shade = shade or darker(base, 0.18)
    light = light or lighter(base, 0.35)
    outline = outline or darker(base, 0.45)
    r = R - OUTLINE / 2
    svg = (f'<circle cx="{CX}" cy="{CY}" r="{r}" fill="{shade}"/>'
           f'<circle cx="{CX - 3.5}" cy="{CY - 3.5}" r="{r - 5.5}" fill="{base}"/>'
           f'<circle cx="{CX - 9}" cy="{CY - 10}" r="{r - 17}" fill="{light}" opacity="0.45"/>'
           f'<circle cx="{CX}" cy="{CY}" r="{r}" fill="none" stroke="{outline}" stroke-width="{OUTLINE}"/>')
    return "", svg


def gloss():
    return (f'<ellipse cx="36" cy="30" rx="11" ry="6.5" transform="rotate(-35 36 30)" fill="#ffffff" opacity="0.55"/>'
            f'<circle cx="27" cy="41" r="2.6" fill="#ffffff" opacity="0.5"/>')


def leaf(x, y, angle, length, color, vein=True):
    c2 = darker(color, 0.3)
    d = (f"M0 0 Q{f(length * 0.5)} {f(-length * 0.38)} {f(length)} 0 "
         f"Q{f(length * 0.5)} {f(length * 0.38)} 0 0 Z")
    s = (f'<g transform="translate({f(x)} {f(y)}) rotate({f(angle)})">'
         f'<path d="{d}" fill="{color}" stroke="{c2}" stroke-width="2" stroke-linejoin="round"/>')
    if vein:
        s += f'<path d="M2 0 L{f(length * 0.8)} 0" stroke="{c2}" stroke-width="1.3" stroke-linecap="round" opacity="0.7"/>'
    return s + "</g>"


def stem(x1, y1, x2, y2, color="#7a4a22", width=4.5, bend=4):
    mx, my = (x1 + x2) / 2 + bend, (y1 + y2) / 2
    return (f'<path d="M{f(x1)} {f(y1)} Q{f(mx)} {f(my)} {f(x2)} {f(y2)}" fill="none" stroke="{color}" '
            f'stroke-width="{width}" stroke-linecap="round"/>')


def meridians(count, color, width, opacity, r=R - OUTLINE):
    s = ""
    for i in range(1, count + 1):
        rx = r * i / (count + 1)
        s += (f'<ellipse cx="{CX}" cy="{CY}" rx="{f(rx)}" ry="{f(r - 0.5)}" fill="none" stroke="{color}" '
              f'stroke-width="{width}" opacity="{opacity}"/>')
    return s


def parallels(count, color, width, opacity, r=R - OUTLINE):
    s = ""
    for i in range(1, count + 1):
        ry = r * i / (count + 1)
        s += (f'<ellipse cx="{CX}" cy="{CY}" rx="{f(r - 0.5)}" ry="{f(ry)}" fill="none" stroke="{color}" '
              f'stroke-width="{width}" opacity="{opacity}"/>')
    return s


def clipped_lines(angle_deg, spacing, color, width, opacity, r=R - OUTLINE - 1):
    """Parallel lines across the body, cut at its edge."""
    a = math.radians(angle_deg)
    dx, dy = math.cos(a), math.sin(a)
    nx, ny = -dy, dx
    s = ""
    k = -r
    while k <= r:
        h = math.sqrt(max(0.0, r * r - k * k))
        if h > 1:
            x1, y1 = CX + nx * k - dx * h, CY + ny * k - dy * h
            x2, y2 = CX + nx * k + dx * h, CY + ny * k + dy * h
            s += f'M{f(x1)} {f(y1)} L{f(x2)} {f(y2)} '
        k += spacing
    return (f'<path d="{s}" stroke="{color}" stroke-width="{width}" opacity="{opacity}" '
            f'stroke-linecap="round" fill="none"/>')


def speckles(n, radius, seed, color, size, opacity, shape="dot"):
    s = ""
    for x, y, a in points_in_circle(n, radius, seed):
        if shape == "seed":
            s += (f'<ellipse cx="{f(x)}" cy="{f(y)}" rx="{f(size * 0.6)}" ry="{f(size)}" fill="{color}" '
                  f'opacity="{opacity}" transform="rotate({f(math.degrees(a) * 0.2)} {f(x)} {f(y)})"/>')
        else:
            s += f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(size)}" fill="{color}" opacity="{opacity}"/>'
    return s


# --- default fruits --------------------------------------------------------------------

def fruit_default(level, pid):
    """(defs, svg) of the fresh-fruit set, one look per level."""
    if level == 1:  # cherry: a twin peeks out behind, on a forked stem
        d, b = body(pid, "#e0283f", light="#ff7a86")
        twin = (f'<circle cx="80" cy="24" r="15" fill="#b81c33" stroke="#6e0f1e" stroke-width="2.5"/>'
                f'<circle cx="76" cy="19" r="4" fill="#ffffff" opacity="0.45"/>')
        top = (stem(50, 13, 62, 1, width=4, bend=-3) + stem(80, 10, 62, 1, width=3.5, bend=2)
               + leaf(64, 6, 170, 16, "#5fbf4a"))
        dimple = f'<path d="M44 14 Q50 18 56 14" stroke="#8e1024" stroke-width="2.5" fill="none" stroke-linecap="round"/>'
        # One big clean shine: the cherry is the one smooth, plain body.
        shine = (f'<ellipse cx="34" cy="34" rx="14" ry="9" transform="rotate(-35 34 34)" fill="#ffffff" opacity="0.7"/>'
                 f'<circle cx="25" cy="49" r="3.5" fill="#ffffff" opacity="0.6"/>')
        return d, twin + b + dimple + top + shine
    if level == 2:  # strawberry
        d, b = body(pid, "#ff4f64", light="#ff98a2")
        # Seeds on a staggered grid, each a pale drop in a dark pit: a dense texture
        # that reads in any colour vision.
        seeds = ""
        row = 0
        y = 24.0
        while y < 86:
            x0 = 17.0 + (5.5 if row % 2 else 0)
            x = x0
            while x < 84:
                if math.hypot(x - CX, y - CY) < R - OUTLINE - 5:
                    seeds += (f'<ellipse cx="{f(x)}" cy="{f(y)}" rx="3" ry="3.8" fill="#9e1428" opacity="0.75"/>'
                              f'<ellipse cx="{f(x)}" cy="{f(y - 0.6)}" rx="1.5" ry="2.3" fill="#fff2a8"/>')
                x += 11
            y += 9.5
            row += 1
        calyx = ""
        for i in range(7):
            ang = -90 + (i - 3) * 27
            calyx += leaf(50, 15, ang, 17, "#4fb548", vein=False)
        calyx += f'<circle cx="50" cy="12" r="5" fill="#3f9a3a" stroke="#2b6e27" stroke-width="1.5"/>'
        return d, b + seeds + gloss() + calyx
    if level == 3:  # grape
        d, b = body(pid, "#8d5ad8", light="#c6a2f2")
        bumps = ""
        for x, y, _ in points_in_circle(9, 24, 3):
            bumps += (f'<circle cx="{f(x)}" cy="{f(y)}" r="9.5" fill="none" stroke="#5a2e9a" stroke-width="1.8" opacity="0.6"/>'
                      f'<circle cx="{f(x - 3)}" cy="{f(y - 3)}" r="2.2" fill="#ffffff" opacity="0.35"/>')
        top = stem(50, 12, 48, 2, width=4) + leaf(50, 6, -30, 17, "#6cc04a")
        return d, b + bumps + gloss() + top
    if level == 4:  # mandarin
        d, b = body(pid, "#ff9a1f", light="#ffd27a")
        ribs = meridians(3, "#c85f00", 2.4, 0.7)
        pores = speckles(40, 33, 4, "#d96f00", 0.9, 0.45)
        top = (f'<circle cx="50" cy="12" r="3.5" fill="#5c8f2a"/>' + leaf(52, 11, -25, 20, "#4fb548"))
        return d, b + ribs + pores + gloss() + top
    if level == 5:  # green apple
        d, b = body(pid, "#8fd14f", light="#d6f59a")
        # The lower half in a deep blush: the one two-tone body of the set.
        blush = (f'<path d="M{f(CX - 36.5)} 56 Q50 44 {f(CX + 36.5)} 56 Q{f(CX + 30)} 84 50 87 '
                 f'Q{f(CX - 30)} 84 {f(CX - 36.5)} 56 Z" fill="#4f8a22" opacity="0.75"/>'
                 + speckles(12, 26, 5, "#f4ffd8", 1.3, 0.9))
        dip = f'<path d="M42 15 Q50 21 58 15" stroke="#4f8a22" stroke-width="2.5" fill="none" stroke-linecap="round"/>'
        top = stem(50, 17, 47, 2, width=4.5) + leaf(51, 9, -15, 20, "#4fb548")
        return d, b + blush + dip + gloss() + top
    if level == 6:  # yuzu lemon
        d, b = body(pid, "#ffd93b", light="#fff3a6")
        # The tips make the lemon's outline its own: pointed at both ends.
        tips = (f'<path d="M12 42 L1 50 L12 58 Z" fill="#ffd93b" stroke="#b58f00" stroke-width="2.5" stroke-linejoin="round"/>'
                f'<path d="M88 42 L99 50 L88 58 Z" fill="#ffd93b" stroke="#b58f00" stroke-width="2.5" stroke-linejoin="round"/>')
        pores = ""
        for ring, n in ((14, 8), (24, 14), (32, 20)):
            for i in range(n):
                a = 2 * math.pi * (i + 0.5 * (ring % 2)) / n
                pores += f'<circle cx="{f(CX + ring * math.cos(a))}" cy="{f(CY + ring * math.sin(a))}" r="1.4" fill="#b58f00" opacity="0.6"/>'
        top = f'<circle cx="50" cy="12" r="3.2" fill="#7d9a2a"/>' + leaf(50, 11, 200, 19, "#4fb548")
        return d, tips + b + pores + gloss() + top
    if level == 7:  # peach
        d, b = body(pid, "#ffab9c", light="#ffe0cf", shade="#f0766a")
        blush = f'<ellipse cx="62" cy="58" rx="20" ry="18" fill="#ff6f6f" opacity="0.25"/>'
        crease = f'<path d="M50 14 Q36 40 48 86" stroke="#e5786a" stroke-width="2.5" fill="none" stroke-linecap="round" opacity="0.8"/>'
        top = leaf(50, 12, -40, 20, "#4fb548") + leaf(48, 12, 215, 16, "#6cc04a")
        return d, b + blush + crease + gloss() + top
    if level == 8:  # pineapple
        d, b = body(pid, "#f7b733", light="#ffe08a", shade="#d58a12")
        hatch = clipped_lines(45, 11, "#a5650a", 1.8, 0.6) + clipped_lines(-45, 11, "#a5650a", 1.8, 0.6)
        crown = ""
        for ang, ln in ((-90, 16), (-120, 14), (-60, 14), (-145, 11), (-35, 11)):
            crown += leaf(50, 13, ang, ln, "#3fa34a", vein=False)
        return d, b + hatch + gloss() + crown
    if level == 9:  # coconut
        d, b = body(pid, "#9a6234", light="#c99366", shade="#6b3e1c")
        fibres = ""
        for x, y, a in points_in_circle(34, 32, 9):
            dx, dy = 3.5 * math.cos(a * 3), 3.5 * math.sin(a * 3)
            fibres += f'M{f(x - dx)} {f(y - dy)} L{f(x + dx)} {f(y + dy)} '
        fibres = f'<path d="{fibres}" stroke="#5a3315" stroke-width="1.5" stroke-linecap="round" opacity="0.55" fill="none"/>'
        return d, b + fibres + gloss()
    if level == 10:  # melon
        d, b = body(pid, "#b6e08a", light="#e6f7c8", shade="#7fb356")
        net = meridians(4, "#f4fbe8", 1.6, 0.75) + parallels(4, "#f4fbe8", 1.6, 0.75)
        top = stem(50, 12, 55, 2, color="#6b8e2a", width=4) + f'<path d="M55 3 Q64 -1 66 7" stroke="#6b8e2a" stroke-width="2" fill="none"/>'
        return d, b + net + gloss() + top
    if level == 11:  # watermelon
        d, b = body(pid, "#3f9a3f", light="#8fd27a", shade="#256d2a", outline="#1d4d20")
        stripes = ""
        for i in range(1, 5):
            rx = (R - OUTLINE) * i / 5
            stripes += (f'<ellipse cx="{CX}" cy="{CY}" rx="{f(rx)}" ry="{R - OUTLINE - 0.5}" fill="none" '
                        f'stroke="#1f5e25" stroke-width="5" opacity="0.85"/>')
        top = stem(50, 12, 53, 3, color="#5d7f2a", width=4)
        return d, b + stripes + gloss() + top
    raise ValueError(level)


# --- halloween fruits --------------------------------------------------------------------

def bat_wing(x, y, side, color):
    s = side
    d = (f"M{f(x)} {f(y)} Q{f(x + s * 6)} {f(y - 10)} {f(x + s * 13)} {f(y - 8)} "
         f"Q{f(x + s * 10)} {f(y - 3)} {f(x + s * 12)} {f(y + 1)} Q{f(x + s * 7)} {f(y - 1)} {f(x + s * 6)} {f(y + 4)} "
         f"Q{f(x + s * 3)} {f(y + 1)} {f(x)} {f(y + 5)} Z")
    return f'<path d="{d}" fill="{color}" stroke="{darker(color, 0.4)}" stroke-width="1.5" stroke-linejoin="round"/>'


def pumpkin(pid, base, light, shade, outline, stem_color="#5b7a2a"):
    d, b = body(pid, base, light=light, shade=shade, outline=outline)
    ribs = meridians(3, darker(base, 0.35), 2.6, 0.6)
    top = (f'<path d="M46 14 L47 3 Q52 0 55 3 L54 14 Z" fill="{stem_color}" stroke="{darker(stem_color, 0.4)}" stroke-width="1.6" stroke-linejoin="round"/>'
           f'<path d="M55 6 Q66 2 67 10 Q68 15 62 14" stroke="#4f8a22" stroke-width="2" fill="none" stroke-linecap="round"/>')
    return d, b + ribs + gloss() + top


def fruit_halloween(level, pid):
    if level == 1:  # bat berry
        d, b = body(pid, "#5b4bb7", light="#9b8ff0", shade="#3a2f86")
        wings = bat_wing(12, 46, -1, "#2c2050") + bat_wing(88, 46, 1, "#2c2050")
        ears = (f'<path d="M38 13 L40 3 L46 11 Z" fill="#3a2f86" stroke="#241b55" stroke-width="1.5" stroke-linejoin="round"/>'
                f'<path d="M62 13 L60 3 L54 11 Z" fill="#3a2f86" stroke="#241b55" stroke-width="1.5" stroke-linejoin="round"/>')
        return d, wings + ears + b + gloss()
    if level == 2:  # swirl candy
        d, b = body(pid, "#ff8c2a", light="#ffc27a", shade="#d9620a")
        spiral = ""
        for k in range(2):
            pts = []
            for i in range(60):
                t = i / 59
                a = t * 4.2 * math.pi + k * math.pi
                rr = t * (R - OUTLINE - 2)
                pts.append(f"{f(CX + rr * math.cos(a))} {f(CY + rr * math.sin(a))}")
            spiral += (f'<path d="M{" L".join(pts)}" stroke="#3b1d54" stroke-width="4" fill="none" '
                       f'stroke-linecap="round" opacity="0.8"/>')
        wraps = (f'<path d="M10 50 L1 41 L3 59 Z" fill="#ffb347" stroke="#b5560a" stroke-width="1.5" stroke-linejoin="round"/>'
                 f'<path d="M90 50 L99 41 L97 59 Z" fill="#ffb347" stroke="#b5560a" stroke-width="1.5" stroke-linejoin="round"/>')
        return d, wraps + b + spiral + gloss()
    if level == 3:  # slime ball
        d, b = body(pid, "#9be23c", light="#dcff9a", shade="#5fa81c")
        drips = (f'<path d="M22 66 Q24 80 28 72 Q30 82 34 74" stroke="#5fa81c" stroke-width="3" fill="none" stroke-linecap="round" opacity="0.55"/>'
                 f'<circle cx="62" cy="70" r="4" fill="#dcff9a" opacity="0.6"/><circle cx="70" cy="62" r="2.5" fill="#dcff9a" opacity="0.6"/>'
                 f'<circle cx="34" cy="64" r="3" fill="#dcff9a" opacity="0.5"/>')
        bubbles = ""
        for x, y, r in ((36, 40, 8), (62, 34, 5), (58, 56, 9.5), (40, 62, 5.5)):
            bubbles += (f'<circle cx="{x}" cy="{y}" r="{r}" fill="none" stroke="#3f7f12" stroke-width="2.4" opacity="0.8"/>'
                        f'<circle cx="{x - r * 0.35}" cy="{y - r * 0.35}" r="{f(r * 0.25)}" fill="#ffffff" opacity="0.7"/>')
        top = f'<path d="M44 12 Q50 2 56 12" stroke="#7cc92a" stroke-width="5" fill="none" stroke-linecap="round"/>'
        return d, b + drips + bubbles + gloss() + top
    if level == 4:  # poison apple
        d, b = body(pid, "#b0246a", light="#ef6fae", shade="#74124a")
        shine = f'<ellipse cx="66" cy="64" rx="12" ry="9" fill="#7cff8a" opacity="0.22"/>'
        dip = f'<path d="M42 15 Q50 21 58 15" stroke="#5a0c38" stroke-width="2.5" fill="none" stroke-linecap="round"/>'
        top = stem(50, 17, 47, 2, color="#3b2a1a", width=4.5) + leaf(51, 9, -15, 20, "#4a2a6a")
        return d, b + shine + dip + gloss() + top
    if level == 5:  # ghost ball
        d, b = body(pid, "#eef1ff", light="#ffffff", shade="#b9c0ea", outline="#8a90c4")
        wisps = (f'<path d="M20 64 Q34 72 44 64 Q56 56 70 66" stroke="#c8ceff" stroke-width="3" fill="none" stroke-linecap="round" opacity="0.8"/>'
                 f'<path d="M28 76 Q42 82 56 76" stroke="#c8ceff" stroke-width="2.5" fill="none" stroke-linecap="round" opacity="0.7"/>')
        tail = f'<path d="M50 10 Q60 2 66 8 Q60 8 58 13 Z" fill="#eef1ff" stroke="#8a90c4" stroke-width="1.8" stroke-linejoin="round"/>'
        return d, b + wisps + gloss() + tail
    if level == 6:  # mummy
        d, b = body(pid, "#eadbb4", light="#fff6de", shade="#c2ad7c", outline="#8a7446")
        wraps = clipped_lines(-12, 9, "#b49a62", 2.2, 0.7) + clipped_lines(8, 17, "#fff6de", 3, 0.6)
        loose = f'<path d="M74 30 Q88 22 92 32" stroke="#d8c79a" stroke-width="4" fill="none" stroke-linecap="round"/>'
        return d, b + wraps + gloss() + loose
    if level == 7:  # spider web ball
        d, b = body(pid, "#3a3550", light="#6e6794", shade="#221f33", outline="#15131f")
        web = ""
        rr = R - OUTLINE - 1
        for i in range(8):
            a = i * math.pi / 4
            web += f'M{CX} {CY} L{f(CX + rr * math.cos(a))} {f(CY + rr * math.sin(a))} '
        for ring in (0.33, 0.62, 0.9):
            pts = [(CX + rr * ring * math.cos(i * math.pi / 4), CY + rr * ring * math.sin(i * math.pi / 4)) for i in range(9)]
            web += "M" + " L".join(f"{f(x)} {f(y)}" for x, y in pts) + " "
        web = f'<path d="{web}" stroke="#e8e4ff" stroke-width="1.3" fill="none" opacity="0.55"/>'
        spider = (f'<path d="M76 12 L76 26" stroke="#e8e4ff" stroke-width="1"/>'
                  f'<circle cx="76" cy="28" r="4" fill="#15131f"/>')
        return d, b + web + gloss() + spider
    if level == 8:  # moon
        d, b = body(pid, "#ffe27a", light="#fff6c8", shade="#e0b23c", outline="#a8801e")
        craters = ""
        for x, y, r in ((35, 62, 7), (63, 34, 5), (66, 62, 9), (44, 40, 4), (54, 76, 4)):
            craters += (f'<circle cx="{x}" cy="{y}" r="{r}" fill="#e6bd4e" opacity="0.7"/>'
                        f'<circle cx="{x - 1}" cy="{y - 1}" r="{r * 0.7}" fill="#f2cf62" opacity="0.7"/>')
        star = f'<path d="M84 10 L86 15 L91 16 L87 19 L88 24 L84 21 L80 24 L81 19 L77 16 L82 15 Z" fill="#fff6c8"/>'
        return d, b + craters + gloss() + star
    if level == 9:  # stitched monster
        d, b = body(pid, "#6bb36b", light="#a8e2a0", shade="#3f7f45", outline="#2a5530")
        hair = f'<path d="M22 28 Q50 8 78 28 L78 22 Q50 2 22 22 Z" fill="#2a2a3a" opacity="0.9"/>'
        stitch = f'<path d="M30 30 L70 30" stroke="#2a5530" stroke-width="2" fill="none"/>'
        for x in range(34, 70, 6):
            stitch += f'<path d="M{x} 26 L{x} 34" stroke="#2a5530" stroke-width="2" stroke-linecap="round"/>'
        bolts = (f'<rect x="1" y="45" width="10" height="10" rx="2" fill="#9aa3ad" stroke="#4e565e" stroke-width="1.5"/>'
                 f'<rect x="89" y="45" width="10" height="10" rx="2" fill="#9aa3ad" stroke="#4e565e" stroke-width="1.5"/>')
        return d, bolts + b + hair + stitch + gloss()
    if level == 10:  # witch pumpkin: starry
        d, b = pumpkin(pid, "#8a4fd1", "#c39af2", "#5c2c98", "#3c1a6a", stem_color="#2f4a2a")
        stars = ""
        for x, y, r in ((32, 38, 6), (66, 44, 5), (46, 66, 6.5), (70, 68, 4), (28, 62, 3.5)):
            pts = []
            for k in range(10):
                a = -math.pi / 2 + k * math.pi / 5
                rr = r if k % 2 == 0 else r * 0.45
                pts.append(f"{f(x + rr * math.cos(a))} {f(y + rr * math.sin(a))}")
            stars += f'<path d="M{" L".join(pts)} Z" fill="#fff3b0" stroke="#3c1a6a" stroke-width="1"/>'
        return d, b + stars
    if level == 11:
        return pumpkin(pid, "#ff7b1c", "#ffc06a", "#d4520a", "#8a3300")
    raise ValueError(level)


FRUIT = {"Default": fruit_default, "Halloween": fruit_halloween}


# --- faces ---------------------------------------------------------------------------------

def face_default(emotion):
    ink = "#3b2314"
    halo = 'stroke="#ffffff" stroke-opacity="0.5" stroke-width="1.6"'
    blush = ('<ellipse cx="28" cy="60" rx="6" ry="3.6" fill="#ff6f91" opacity="0.45"/>'
             '<ellipse cx="72" cy="60" rx="6" ry="3.6" fill="#ff6f91" opacity="0.45"/>')
    if emotion == 0:
        eyes = ""
        for x in (38, 62):
            eyes += (f'<ellipse cx="{x}" cy="51" rx="4.6" ry="6" fill="{ink}" {halo}/>'
                     f'<circle cx="{x + 1.5}" cy="48.5" r="1.9" fill="#ffffff"/>')
        mouth = f'<path d="M44 60 Q50 66 56 60" stroke="{ink}" stroke-width="2.8" fill="none" stroke-linecap="round"/>'
        return eyes + blush + mouth
    if emotion == 1:
        eyes = ""
        for x in (38, 62):
            eyes += f'<path d="M{x - 5.5} 53 Q{x} 45 {x + 5.5} 53" stroke="{ink}" stroke-width="3.4" fill="none" stroke-linecap="round"/>'
        mouth = (f'<path d="M42 58 Q50 71 58 58 Z" fill="#8a2a2a" stroke="{ink}" stroke-width="2.4" stroke-linejoin="round"/>'
                 f'<path d="M46 63.5 Q50 61 54 63.5 Q50 67 46 63.5 Z" fill="#ff7f8f"/>')
        return eyes + blush + mouth
    if emotion == 100:
        eyes = ""
        for x, tilt in ((38, 1), (62, -1)):
            eyes += (f'<circle cx="{x}" cy="51" r="6.5" fill="#ffffff" stroke="{ink}" stroke-width="2"/>'
                     f'<circle cx="{x}" cy="52" r="2.4" fill="{ink}"/>'
                     f'<path d="M{x - 6} {42 - tilt * 2} L{x + 6} {42 + tilt * 2}" stroke="{ink}" stroke-width="2.4" stroke-linecap="round"/>')
        mouth = (f'<path d="M43 65 Q46.5 61 50 65 Q53.5 69 57 65" stroke="{ink}" stroke-width="2.6" fill="none" '
                 f'stroke-linecap="round"/>')
        sweat = '<path d="M75 34 Q71 41 75 43 Q79 41 75 34 Z" fill="#8fd3ff" stroke="#3f8fd1" stroke-width="1.2"/>'
        return eyes + mouth + sweat
    raise ValueError(emotion)


def face_halloween(emotion):
    glow, ink = "#ffd34d", "#3a1c0c"
    rim = f'stroke="{ink}" stroke-width="2.2" stroke-linejoin="round"'
    if emotion == 0:
        eyes = (f'<path d="M32 55 L38 44 L44 55 Z" fill="{glow}" {rim}/>'
                f'<path d="M56 55 L62 44 L68 55 Z" fill="{glow}" {rim}/>')
        mouth = f'<path d="M38 62 L42 66 L46 62 L50 66 L54 62 L58 66 L62 62 Q50 74 38 62 Z" fill="{glow}" {rim}/>'
        return eyes + mouth
    if emotion == 1:
        eyes = ""
        for x in (38, 62):
            eyes += (f'<path d="M{x - 6} 53 Q{x} 43 {x + 6} 53 Q{x} 49 {x - 6} 53 Z" fill="{glow}" {rim}/>')
        mouth = f'<path d="M34 59 L40 63 L45 59 L50 64 L55 59 L60 63 L66 59 Q50 80 34 59 Z" fill="{glow}" {rim}/>'
        return eyes + mouth
    if emotion == 100:
        eyes = ""
        for x in (38, 62):
            eyes += (f'<circle cx="{x}" cy="51" r="7" fill="{ink}" stroke="{glow}" stroke-width="2.4"/>'
                     f'<circle cx="{x}" cy="52" r="2" fill="{glow}"/>')
        mouth = f'<ellipse cx="50" cy="66" rx="5" ry="6" fill="{ink}" stroke="{glow}" stroke-width="2"/>'
        sweat = '<path d="M76 34 Q72 41 76 43 Q80 41 76 34 Z" fill="#b7f0ff" stroke="#4fb0d1" stroke-width="1.2"/>'
        return eyes + mouth + sweat
    raise ValueError(emotion)


FACE = {"Default": face_default, "Halloween": face_halloween}


def fruit_group(theme, level, x, y, size, pid):
    """The fruit as a group placed at (x, y) top-left with the given square size."""
    d, s = FRUIT[theme](level, pid)
    return d, f'<g transform="translate({f(x)} {f(y)}) scale({f(size / 100)})">{s}</g>'


def fruits_and_faces(theme):
    for level in range(1, 12):
        d, s = FRUIT[theme](level, "f")
        write(f"{theme}/Fruits/{level}", 100, 100, s, d)
        for emotion in (0, 1, 100):
            write(f"{theme}/Fruits/Emotion/{level}/{emotion}", 100, 100, FACE[theme](emotion))


def evolution(theme):
    # The 11 levels on a ring, growing clockwise from the top, with arrows between
    # them. Ring and arrows are dark with a light rim, so they show on the white
    # clouds of the default sky and on the night sky alike.
    w = h = 400
    defs, body_svg = "", ""
    ink, rim = ("#7a4a22", "#ffffff") if theme == "Default" else ("#ffd34d", "#2a1a40")
    for colour, width, opacity in ((rim, 12, 0.85), (ink, 6, 0.9)):
        body_svg += (f'<circle cx="200" cy="200" r="145" fill="none" stroke="{colour}" stroke-width="{width}" '
                     f'opacity="{opacity}" stroke-dasharray="2 16" stroke-linecap="round"/>')
    arrows = ""
    for i in range(10):
        # Half-way to the next fruit, pointing along the ring (clockwise).
        a = -math.pi / 2 + (i + 0.5) * 2 * math.pi / 11
        x, y = 200 + 145 * math.cos(a), 200 + 145 * math.sin(a)
        deg = math.degrees(a) + 90
        arrows += (f'<path d="M-7 -8 L8 0 L-7 8 Z" transform="translate({f(x)} {f(y)}) rotate({f(deg)})" '
                   f'fill="{ink}" stroke="{rim}" stroke-width="3" stroke-linejoin="round"/>')
    body_svg += arrows
    for i in range(11):
        a = -math.pi / 2 + i * 2 * math.pi / 11
        size = 52 + i * 5.5
        x, y = 200 + 145 * math.cos(a) - size / 2, 200 + 145 * math.sin(a) - size / 2
        d, g = fruit_group(theme, i + 1, x, y, size, f"e{i}")
        defs += d
        body_svg += g
    return defs, body_svg


# --- clouds -------------------------------------------------------------------------------

CLOUD_PUFFS = [(70, 95, 42), (120, 70, 52), (180, 78, 46), (225, 105, 38), (150, 112, 48), (95, 118, 36)]


def cloud(theme, frame):
    """Frames: "Cloud" idle, "Cloud_Blink", "Cloud_Drop" (squashed, mouth open)."""
    w, h = 300, 180
    if theme == "Default":
        fill, edge, shadow, eye, cheek = "#ffffff", "#9cc9e8", "#dbeeff", "#3b4a6b", "#ffb3c6"
    else:
        fill, edge, shadow, eye, cheek = "#6b5a8e", "#2b2040", "#4e4070", "#ffd34d", "#c86bff"
    squash = frame == "Cloud_Drop"
    tr = 'transform="translate(150 120) scale(1.06 0.92) translate(-150 -120)"' if squash else ""
    s = f'<g {tr}>'
    s += "".join(f'<circle cx="{x}" cy="{y}" r="{r + 4}" fill="{edge}"/>' for x, y, r in CLOUD_PUFFS)
    s += "".join(f'<circle cx="{x}" cy="{y}" r="{r}" fill="{fill}"/>' for x, y, r in CLOUD_PUFFS)
    s += f'<ellipse cx="150" cy="132" rx="95" ry="20" fill="{shadow}" opacity="0.8"/>'
    s += ('<ellipse cx="110" cy="52" rx="20" ry="9" fill="#ffffff" opacity="0.6" transform="rotate(-20 110 52)"/>'
          if theme == "Default" else
          '<ellipse cx="110" cy="52" rx="20" ry="9" fill="#a08ccf" opacity="0.6" transform="rotate(-20 110 52)"/>')
    # face
    if frame == "Cloud_Blink":
        for x in (125, 175):
            s += f'<path d="M{x - 8} 95 Q{x} 88 {x + 8} 95" stroke="{eye}" stroke-width="4.5" fill="none" stroke-linecap="round"/>'
    else:
        for x in (125, 175):
            s += (f'<ellipse cx="{x}" cy="92" rx="6.5" ry="8.5" fill="{eye}"/>'
                  + (f'<circle cx="{x + 2}" cy="88.5" r="2.6" fill="#ffffff"/>' if theme == "Default" else ""))
    s += f'<ellipse cx="108" cy="108" rx="9" ry="5" fill="{cheek}" opacity="0.55"/><ellipse cx="192" cy="108" rx="9" ry="5" fill="{cheek}" opacity="0.55"/>'
    if squash:
        s += f'<ellipse cx="150" cy="110" rx="8" ry="9" fill="{eye}"/>'
    else:
        s += f'<path d="M140 106 Q150 115 160 106" stroke="{eye}" stroke-width="4" fill="none" stroke-linecap="round"/>'
    if theme == "Halloween":  # a little witch hat
        s += ('<path d="M128 34 L176 34 L160 -2 Q152 -10 146 2 Z" fill="#2b2040" stroke="#15101f" stroke-width="3" stroke-linejoin="round"/>'
              '<rect x="116" y="30" width="72" height="9" rx="4.5" fill="#2b2040" stroke="#15101f" stroke-width="3"/>'
              '<rect x="136" y="24" width="32" height="7" fill="#ff8c2a"/>')
        tr_hat = 'transform="translate(0 8)"'
        s = s.replace('<path d="M128 34', f'<g {tr_hat}><path d="M128 34').replace(
            '<rect x="136" y="24" width="32" height="7" fill="#ff8c2a"/>',
            '<rect x="136" y="24" width="32" height="7" fill="#ff8c2a"/></g>')
    s += "</g>"
    return w, h, s


# --- backgrounds ------------------------------------------------------------------------

W, H = 1080, 1920
TANK_W, TANK_H = 840, 1040
TANK_INNER = (60, 40, 780, 1000)  # x0, y0, x1, y1 of the glass interior


def backgrounds(theme):
    if theme == "Default":
        defs = linear("sky", [(0, "#7cc8f5"), (0.6, "#b9e6ff"), (1, "#e4f7ff")])
        s = f'<rect width="{W}" height="{H}" fill="url(#sky)"/>'
        for x, y, sc in ((180, 260, 1.0), (820, 420, 0.8), (420, 700, 0.6), (900, 1000, 0.7), (160, 1200, 0.9)):
            s += f'<g transform="translate({x} {y}) scale({sc})" opacity="0.7">'
            s += "".join(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#ffffff"/>' for cx, cy, r in
                         ((-90, 20, 50), (-30, -10, 70), (50, 0, 60), (110, 25, 42)))
            s += '<rect x="-140" y="20" width="290" height="50" rx="25" fill="#ffffff"/></g>'
        s += ('<path d="M0 1500 Q270 1380 540 1470 Q810 1560 1080 1440 L1080 1920 L0 1920 Z" fill="#9fe0a0"/>'
              '<path d="M0 1600 Q300 1520 600 1600 Q860 1670 1080 1580 L1080 1920 L0 1920 Z" fill="#7fcf83"/>')
        write(f"{theme}/Backgrounds/Wall_BG", W, H, s, defs)

        p = ""
        rnd = Rand(11)
        for i in range(70):
            x, y = rnd.next() * W, rnd.next() * H
            k = i % 3
            if k == 0:
                p += f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(6 + rnd.next() * 8)}" fill="#ffffff" opacity="0.35"/>'
            elif k == 1:
                r = 10 + rnd.next() * 8
                p += (f'<path d="M{f(x)} {f(y - r)} L{f(x + r * 0.3)} {f(y - r * 0.3)} L{f(x + r)} {f(y)} '
                      f'L{f(x + r * 0.3)} {f(y + r * 0.3)} L{f(x)} {f(y + r)} L{f(x - r * 0.3)} {f(y + r * 0.3)} '
                      f'L{f(x - r)} {f(y)} L{f(x - r * 0.3)} {f(y - r * 0.3)} Z" fill="#ffffff" opacity="0.4"/>')
            else:
                p += leaf(x, y, rnd.next() * 360, 22, "#ffffff", vein=False).replace('stroke="', 'opacity="0.25" stroke="', 1)
        write(f"{theme}/Backgrounds/pattern_BG", W, H, p)

        defs = linear("wood", [(0, "#c98a4b"), (1, "#9a5f2c")])
        fl = f'<rect width="{W}" height="420" fill="url(#wood)"/><rect width="{W}" height="26" fill="#e2a766"/>'
        fl += '<rect y="26" width="1080" height="8" fill="#7a4a22" opacity="0.5"/>'
        for row, y in enumerate((34, 160, 290)):
            fl += f'<rect y="{y + 122}" width="{W}" height="6" fill="#6f4019" opacity="0.55"/>'
            off = (row % 2) * 180
            for x in range(-off, W, 360):
                if x > 0:
                    fl += f'<rect x="{x}" y="{y}" width="6" height="126" fill="#6f4019" opacity="0.5"/>'
                fl += (f'<path d="M{x + 40} {y + 40} Q{x + 160} {y + 20} {x + 300} {y + 50}" stroke="#b37a40" '
                       f'stroke-width="5" fill="none" opacity="0.6" stroke-linecap="round"/>'
                       f'<path d="M{x + 70} {y + 90} Q{x + 180} {y + 110} {x + 280} {y + 86}" stroke="#b37a40" '
                       f'stroke-width="4" fill="none" opacity="0.5" stroke-linecap="round"/>')
        write(f"{theme}/Backgrounds/Floor_BG", W, 420, fl, defs)
        glass, glass_edge, frame, frame_dark, accent = "#bfeaff", "#ffffff", "#e09a52", "#8a5322", "#ffd27a"
    else:
        defs = linear("night", [(0, "#1d1238"), (0.55, "#3d2266"), (1, "#6a3a7e")])
        s = f'<rect width="{W}" height="{H}" fill="url(#night)"/>'
        s += ('<circle cx="800" cy="330" r="150" fill="#fff2b0" opacity="0.18"/>'
              '<circle cx="800" cy="330" r="110" fill="#fff2b0"/><circle cx="760" cy="300" r="20" fill="#efdf95"/>'
              '<circle cx="840" cy="370" r="28" fill="#efdf95"/>')
        rnd = Rand(5)
        for _ in range(60):
            x, y, r = rnd.next() * W, rnd.next() * 1300, 1.5 + rnd.next() * 3
            s += f'<circle cx="{f(x)}" cy="{f(y)}" r="{f(r)}" fill="#ffffff" opacity="{f(0.4 + rnd.next() * 0.5)}"/>'
        s += ('<path d="M0 1480 Q200 1400 380 1460 Q620 1540 820 1450 Q960 1400 1080 1460 L1080 1920 L0 1920 Z" fill="#2a1a40"/>')
        for x, hgt in ((120, 90), (300, 120), (760, 100), (950, 80)):
            s += (f'<path d="M{x - 40} 1560 L{x - 40} {1560 - hgt} Q{x} {1560 - hgt - 50} {x + 40} {1560 - hgt} L{x + 40} 1560 Z" '
                  f'fill="#3b2a55"/>')
        write(f"{theme}/Backgrounds/Wall_BG", W, H, s, defs)

        p = ""
        rnd = Rand(12)
        for i in range(40):
            x, y = rnd.next() * W, rnd.next() * H
            if i % 2 == 0:
                sc = 0.8 + rnd.next() * 0.8
                p += (f'<g transform="translate({f(x)} {f(y)}) scale({f(sc)})" opacity="0.35">'
                      '<path d="M0 0 Q-10 -14 -26 -10 Q-20 -4 -24 4 Q-14 0 -8 8 Q-4 2 0 6 Q4 2 8 8 Q14 0 24 4 '
                      'Q20 -4 26 -10 Q10 -14 0 0 Z" fill="#0e0818"/></g>')
            else:
                r = 8 + rnd.next() * 6
                p += (f'<path d="M{f(x)} {f(y - r)} L{f(x + r * 0.3)} {f(y - r * 0.3)} L{f(x + r)} {f(y)} '
                      f'L{f(x + r * 0.3)} {f(y + r * 0.3)} L{f(x)} {f(y + r)} L{f(x - r * 0.3)} {f(y + r * 0.3)} '
                      f'L{f(x - r)} {f(y)} L{f(x - r * 0.3)} {f(y - r * 0.3)} Z" fill="#ffd34d" opacity="0.35"/>')
        for cx, cy, sx in ((0, 0, 1), (W, 0, -1)):  # cobwebs in the top corners
            web = ""
            for i in range(6):
                a = math.radians(i * 18)
                web += f'M{cx} {cy} L{f(cx + sx * 260 * math.cos(a))} {f(cy + 260 * math.sin(a))} '
            for rr in (80, 150, 220):
                pts = [(cx + sx * rr * math.cos(math.radians(i * 18)), cy + rr * math.sin(math.radians(i * 18))) for i in range(6)]
                web += "M" + " L".join(f"{f(x)} {f(y)}" for x, y in pts) + " "
            p += f'<path d="{web}" stroke="#e8e4ff" stroke-width="3" fill="none" opacity="0.3"/>'
        write(f"{theme}/Backgrounds/pattern_BG", W, H, p)

        defs = linear("stone", [(0, "#4a3d63"), (1, "#2a213b")])
        fl = f'<rect width="{W}" height="420" fill="url(#stone)"/>'
        fl += '<path d="M0 0 L1080 0 L1080 26 Q900 44 720 26 Q540 44 360 26 Q180 44 0 26 Z" fill="#5fa84a"/>'
        for row, y in enumerate((40, 170, 300)):
            off = (row % 2) * 110
            for x in range(-off, W, 220):
                fl += f'<rect x="{x + 6}" y="{y}" width="208" height="118" rx="16" fill="#54466f" stroke="#241c33" stroke-width="5"/>'
                fl += f'<path d="M{x + 30} {y + 30} Q{x + 80} {y + 20} {x + 120} {y + 34}" stroke="#6e5d8f" stroke-width="5" fill="none" stroke-linecap="round"/>'
        write(f"{theme}/Backgrounds/Floor_BG", W, 420, fl, defs)
        glass, glass_edge, frame, frame_dark, accent = "#b8ffd9", "#e6fff2", "#4a3568", "#1d1230", "#ff8c2a"

    # The glass: inside x 60..780, y 40..1000 of an 840 x 1040 sprite; the frame overlays it.
    x0, y0, x1, y1 = TANK_INNER
    defs = linear("glass", [(0, glass), (1, lighter(glass, 0.4))], 0, 0, 1, 0)
    t = (f'<rect x="{x0}" y="{y0}" width="{x1 - x0}" height="{y1 - y0}" rx="36" fill="url(#glass)" opacity="0.28"/>'
         f'<rect x="{x0 + 30}" y="{y0 + 40}" width="26" height="{y1 - y0 - 140}" rx="13" fill="{glass_edge}" opacity="0.35"/>'
         f'<rect x="{x0 + 72}" y="{y0 + 40}" width="10" height="{y1 - y0 - 380}" rx="5" fill="{glass_edge}" opacity="0.3"/>'
         f'<rect x="{x1 - 60}" y="{y0 + 300}" width="14" height="{y1 - y0 - 420}" rx="7" fill="{glass_edge}" opacity="0.2"/>'
         f'<rect x="{x0}" y="{y1 - 60}" width="{x1 - x0}" height="60" rx="30" fill="{darker(glass, 0.3)}" opacity="0.2"/>')
    write(f"{theme}/Backgrounds/Tank_ingame", TANK_W, TANK_H, t, defs)

    fr = (f'<path d="M{x0 - 24} {y0} L{x0 - 24} {y1 - 20} Q{x0 - 24} {y1 + 30} {x0 + 40} {y1 + 30} '
          f'L{x1 - 40} {y1 + 30} Q{x1 + 24} {y1 + 30} {x1 + 24} {y1 - 20} L{x1 + 24} {y0}" '
          f'fill="none" stroke="{frame_dark}" stroke-width="60" stroke-linejoin="round"/>'
          f'<path d="M{x0 - 24} {y0} L{x0 - 24} {y1 - 20} Q{x0 - 24} {y1 + 30} {x0 + 40} {y1 + 30} '
          f'L{x1 - 40} {y1 + 30} Q{x1 + 24} {y1 + 30} {x1 + 24} {y1 - 20} L{x1 + 24} {y0}" '
          f'fill="none" stroke="{frame}" stroke-width="44" stroke-linejoin="round"/>'
          f'<path d="M{x0 - 34} {y0 + 20} L{x0 - 34} {y1 - 30}" stroke="{lighter(frame, 0.35)}" stroke-width="8" '
          f'stroke-linecap="round" opacity="0.8"/>')
    for x in (x0 - 24, x1 + 24):  # top caps of the side walls
        fr += (f'<rect x="{x - 40}" y="{y0 - 30}" width="80" height="44" rx="18" fill="{frame}" stroke="{frame_dark}" stroke-width="8"/>'
               f'<circle cx="{x}" cy="{y0 - 8}" r="8" fill="{accent}"/>')
    for x in (x0 + 120, (x0 + x1) / 2, x1 - 120):
        fr += f'<circle cx="{f(x)}" cy="{y1 + 30}" r="8" fill="{accent}"/>'
    write(f"{theme}/Backgrounds/Frame_Tank_ingame", TANK_W, TANK_H, fr)


# --- items and UI -------------------------------------------------------------------------

def coin(cx=50, cy=50, r=40):
    defs = radial("coin", [(0, "#fff4a8"), (0.6, "#ffd23f"), (1, "#e8a412")], 0.4, 0.35, 0.8)
    s = (f'<circle cx="{cx}" cy="{cy + 4}" r="{r}" fill="#b5740a"/>'
         f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="url(#coin)" stroke="#b5740a" stroke-width="4"/>'
         f'<circle cx="{cx}" cy="{cy}" r="{r * 0.7}" fill="none" stroke="#e8a412" stroke-width="4"/>'
         f'<path d="M{cx} {cy - r * 0.42} L{cx + r * 0.13} {cy - r * 0.12} L{cx + r * 0.42} {cy - r * 0.1} '
         f'L{cx + r * 0.2} {cy + r * 0.1} L{cx + r * 0.27} {cy + r * 0.42} L{cx} {cy + r * 0.25} L{cx - r * 0.27} {cy + r * 0.42} '
         f'L{cx - r * 0.2} {cy + r * 0.1} L{cx - r * 0.42} {cy - r * 0.1} L{cx - r * 0.13} {cy - r * 0.12} Z" fill="#fff4a8" stroke="#d18e0c" stroke-width="2.5" stroke-linejoin="round"/>'
         f'<ellipse cx="{cx - r * 0.4}" cy="{cy - r * 0.45}" rx="{r * 0.2}" ry="{r * 0.1}" transform="rotate(-40 {cx - r * 0.4} {cy - r * 0.45})" fill="#ffffff" opacity="0.7"/>')
    return defs, s


def hammer_art():
    defs = linear("wood2", [(0, "#e6a865"), (1, "#a86a30")], 0, 0, 1, 0) + linear("steel", [(0, "#e4ebf2"), (1, "#8b98a8")])
    s = ('<g transform="rotate(-35 50 50)">'
         '<rect x="45" y="34" width="11" height="60" rx="5" fill="url(#wood2)" stroke="#6e3f16" stroke-width="3"/>'
         '<rect x="18" y="12" width="64" height="30" rx="8" fill="url(#steel)" stroke="#4a5563" stroke-width="3.5"/>'
         '<rect x="14" y="16" width="10" height="22" rx="3" fill="#b9c4d0" stroke="#4a5563" stroke-width="3"/>'
         '<rect x="76" y="16" width="10" height="22" rx="3" fill="#b9c4d0" stroke="#4a5563" stroke-width="3"/>'
         '<rect x="26" y="17" width="40" height="6" rx="3" fill="#ffffff" opacity="0.6"/>'
         '</g>')
    return defs, s


def shake_art():
    # The tank tilted with motion marks.
    s = ('<g transform="rotate(-12 50 54)">'
         '<path d="M24 24 L24 78 Q24 86 32 86 L68 86 Q76 86 76 78 L76 24" fill="#bfeaff" fill-opacity="0.6" '
         'stroke="#e09a52" stroke-width="7" stroke-linejoin="round" stroke-linecap="round"/>'
         '<circle cx="40" cy="72" r="10" fill="#ff4f64" stroke="#a81f34" stroke-width="2.5"/>'
         '<circle cx="60" cy="70" r="12" fill="#ff9a1f" stroke="#b35f00" stroke-width="2.5"/>'
         '<circle cx="50" cy="52" r="9" fill="#8d5ad8" stroke="#5a2e9a" stroke-width="2.5"/>'
         '</g>'
         '<path d="M8 40 Q4 50 8 60 M14 34 Q8 50 14 66 M92 40 Q96 50 92 60 M86 34 Q92 50 86 66" stroke="#3f8fd1" '
         'stroke-width="4" fill="none" stroke-linecap="round"/>')
    return "", s


def pick_art():
    # A fruit with two turning arrows: swap one fruit for another.
    s = ('<circle cx="50" cy="52" r="20" fill="#e0283f" stroke="#8e1024" stroke-width="3"/>'
         '<ellipse cx="43" cy="44" rx="6" ry="3.5" fill="#ffffff" opacity="0.6" transform="rotate(-35 43 44)"/>'
         '<path d="M50 32 Q52 22 58 18" stroke="#7a4a22" stroke-width="3.5" fill="none" stroke-linecap="round"/>'
         '<path d="M20 40 A32 32 0 0 1 74 24" stroke="#3fa34a" stroke-width="7" fill="none" stroke-linecap="round"/>'
         '<path d="M68 12 L82 24 L64 32 Z" fill="#3fa34a" stroke="#2b6e27" stroke-width="2" stroke-linejoin="round"/>'
         '<path d="M80 64 A32 32 0 0 1 26 80" stroke="#3f8fd1" stroke-width="7" fill="none" stroke-linecap="round"/>'
         '<path d="M32 92 L18 80 L36 72 Z" fill="#3f8fd1" stroke="#245f94" stroke-width="2" stroke-linejoin="round"/>')
    return "", s


def video_art():
    s = ('<rect x="8" y="24" width="64" height="52" rx="12" fill="#ff5a6e" stroke="#a81f34" stroke-width="4"/>'
         '<path d="M72 42 L92 30 L92 70 L72 58 Z" fill="#ff5a6e" stroke="#a81f34" stroke-width="4" stroke-linejoin="round"/>'
         '<path d="M32 38 L52 50 L32 62 Z" fill="#ffffff"/>')
    return "", s


def items():
    write("Item/Gold", 100, 100, coin()[1], coin()[0])
    d, s = shake_art()
    write("Item/BoosterShake", 100, 100, s, d)
    d, s = hammer_art()
    write("Item/BoosterHammer", 100, 100, s, d)
    d, s = pick_art()
    write("Item/BoosterPick", 100, 100, s, d)
    # Rich text sprite sheet: the tag number is the file name.
    for i, (d, s) in enumerate((video_art(), coin(), shake_art(), hammer_art(), pick_art())):
        write(f"UI/Icons/{i}", 100, 100, s, d)


DIGITS = {
    0: "M30 14 Q46 14 46 40 Q46 66 30 66 Q14 66 14 40 Q14 14 30 14 Z",
    1: "M20 24 L32 14 L32 66",
    2: "M16 26 Q18 12 30 12 Q44 12 44 26 Q44 36 30 48 L16 66 L46 66",
    3: "M16 18 Q30 8 42 18 Q46 32 28 38 Q48 42 44 58 Q34 72 16 62",
    4: "M38 66 L38 14 L14 50 L48 50",
    5: "M44 14 L20 14 L18 36 Q30 30 40 36 Q48 44 44 56 Q36 70 16 62",
    6: "M42 16 Q28 10 20 26 Q14 44 20 58 Q28 70 40 62 Q48 52 40 42 Q30 34 18 44",
    7: "M14 14 L46 14 L26 66",
    8: "M30 14 Q42 14 42 26 Q42 38 30 38 Q18 38 18 26 Q18 14 30 14 Z M30 38 Q45 38 45 52 Q45 66 30 66 Q15 66 15 52 Q15 38 30 38 Z",
    9: "M18 64 Q32 70 40 54 Q46 36 40 22 Q32 10 20 18 Q12 28 20 38 Q30 46 42 36",
}


def digits():
    for n, d in DIGITS.items():
        s = (f'<g transform="translate(0 0)">'
             f'<path d="{d}" stroke="#7a3a0a" stroke-width="19" fill="none" stroke-linecap="round" stroke-linejoin="round" transform="translate(0 3)"/>'
             f'<path d="{d}" stroke="#7a3a0a" stroke-width="19" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
             f'<path d="{d}" stroke="#ffffff" stroke-width="11" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
             f'<path d="{d}" stroke="#ffe27a" stroke-width="4" fill="none" stroke-linecap="round" stroke-linejoin="round" opacity="0.7" transform="translate(0 2)"/>'
             '</g>')
        write(f"UI/Digits/{n}", 60, 80, s)


def button(name, top, bottom, edge):
    defs = linear("btn", [(0, top), (1, bottom)])
    s = (f'<rect x="4" y="10" width="232" height="84" rx="38" fill="{edge}"/>'
         f'<rect x="4" y="4" width="232" height="80" rx="38" fill="url(#btn)" stroke="{edge}" stroke-width="5"/>'
         f'<rect x="26" y="14" width="188" height="18" rx="9" fill="#ffffff" opacity="0.35"/>')
    write(f"UI/{name}", 240, 100, s, defs)


def round_icon(name, color, edge, inner):
    s = (f'<circle cx="50" cy="54" r="44" fill="{edge}"/>'
         f'<circle cx="50" cy="50" r="44" fill="{color}" stroke="{edge}" stroke-width="5"/>'
         f'<ellipse cx="36" cy="26" rx="16" ry="8" fill="#ffffff" opacity="0.35" transform="rotate(-25 36 26)"/>' + inner)
    write(f"UI/{name}", 100, 100, s)


def ui():
    # Popup panel: cream card with a darker rim; 9-slice borders of 48 px on a 240 x 240
    # sprite keep the corners round at any size.
    s = ('<rect x="6" y="12" width="228" height="222" rx="40" fill="#c98a4b"/>'
         '<rect x="6" y="6" width="228" height="222" rx="40" fill="#fff6e6" stroke="#c98a4b" stroke-width="6"/>'
         '<rect x="20" y="20" width="200" height="194" rx="30" fill="none" stroke="#f2dcb8" stroke-width="4"/>')
    write("UI/Panel", 240, 240, s)
    s = '<rect x="2" y="2" width="116" height="116" rx="40" fill="#ffffff" stroke="#d8c3a0" stroke-width="4"/>'
    write("UI/Panel_9Slice", 120, 120, s)
    s = '<rect x="0" y="0" width="120" height="120" rx="40" fill="#000000" opacity="0.45"/>'
    write("UI/Panel_Dim", 120, 120, s)
    button("Button_Green", "#8ee05a", "#4fb531", "#2f7a1c")
    button("Button_Orange", "#ffc25a", "#ff8a1f", "#b35300")
    button("Button_Blue", "#7fd0ff", "#3f9de8", "#1f5fa8")
    button("Button_Grey", "#d9dde3", "#a9b0ba", "#6b727c")
    x = '<path d="M34 34 L66 66 M66 34 L34 66" stroke="#ffffff" stroke-width="12" stroke-linecap="round"/>'
    round_icon("Close", "#ff5a6e", "#a81f34", x)
    round_icon("Pause", "#ffb347", "#b35f00",
               '<rect x="33" y="30" width="12" height="40" rx="5" fill="#ffffff"/><rect x="55" y="30" width="12" height="40" rx="5" fill="#ffffff"/>')
    gear = ""
    for i in range(8):
        a = i * 45
        gear += f'<rect x="45" y="18" width="10" height="16" rx="3" fill="#ffffff" transform="rotate({a} 50 50)"/>'
    gear += '<circle cx="50" cy="50" r="19" fill="#ffffff"/><circle cx="50" cy="50" r="8" fill="#3f9de8"/>'
    round_icon("Settings", "#3f9de8", "#1f5fa8", gear)
    play = '<path d="M40 30 L70 50 L40 70 Z" fill="#ffffff" stroke="#ffffff" stroke-width="6" stroke-linejoin="round"/>'
    round_icon("Play", "#6fd04a", "#2f7a1c", play)
    replay = ('<path d="M68 44 A20 20 0 1 0 66 62" stroke="#ffffff" stroke-width="9" fill="none" stroke-linecap="round"/>'
              '<path d="M58 36 L74 30 L74 48 Z" fill="#ffffff" stroke="#ffffff" stroke-width="4" stroke-linejoin="round"/>')
    round_icon("Replay", "#6fd04a", "#2f7a1c", replay)
    home = ('<path d="M28 50 L50 30 L72 50" stroke="#ffffff" stroke-width="8" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
            '<rect x="36" y="48" width="28" height="22" rx="3" fill="#ffffff"/>')
    round_icon("Home", "#ffb347", "#b35f00", home)

    star = ("M50 6 L62 36 L94 38 L69 58 L78 90 L50 72 L22 90 L31 58 L6 38 L38 36 Z")
    defs = radial("star", [(0, "#fff6b0"), (0.6, "#ffd23f"), (1, "#f0a30a")], 0.45, 0.35, 0.8)
    write("UI/Star", 100, 100,
          f'<path d="{star}" fill="#b5740a" transform="translate(0 4)" stroke="#b5740a" stroke-width="6" stroke-linejoin="round"/>'
          f'<path d="{star}" fill="url(#star)" stroke="#b5740a" stroke-width="5" stroke-linejoin="round"/>'
          '<ellipse cx="40" cy="36" rx="8" ry="4" fill="#ffffff" opacity="0.7" transform="rotate(-30 40 36)"/>', defs)
    write("UI/StarEmpty", 100, 100,
          f'<path d="{star}" fill="#d9dde3" stroke="#8a919b" stroke-width="5" stroke-linejoin="round"/>')
    d, s = coin()
    write("UI/Coin", 100, 100, s, d)

    # Danger line: a dashed red strip, tileable along x (period 80 px).
    s = ('<rect x="0" y="6" width="320" height="8" rx="4" fill="#ff3b4f" opacity="0.35"/>'
         + "".join(f'<rect x="{x + 8}" y="4" width="48" height="12" rx="6" fill="#ff3b4f"/>' for x in range(0, 320, 80)))
    write("UI/DangerLine", 320, 20, s)

    d, s = hammer_art()
    write("UI/Hammer", 100, 100, s, d)
    hand = ('<g transform="rotate(-20 50 60)">'
            '<path d="M40 60 L40 18 Q40 10 47 10 Q54 10 54 18 L54 48 L54 44 Q54 38 60 38 Q66 38 66 44 L66 50 '
            'Q66 44 72 44 Q78 44 78 50 L78 56 Q78 50 84 51 Q89 52 89 58 L89 74 Q89 94 68 94 L54 94 Q44 94 38 86 '
            'L22 66 Q18 60 23 56 Q28 52 33 56 Z" fill="#ffe0c4" stroke="#7a4a22" stroke-width="4" stroke-linejoin="round"/>'
            '<path d="M43 16 Q47 13 51 16" stroke="#ffffff" stroke-width="3" fill="none" stroke-linecap="round" opacity="0.8"/>'
            '</g>')
    write("UI/Hand", 100, 100, hand)

    # Settings toggles.
    speaker = '<path d="M26 40 L38 40 L54 26 L54 74 L38 60 L26 60 Z" fill="#ffffff" stroke="#ffffff" stroke-width="4" stroke-linejoin="round"/>'
    waves = '<path d="M62 38 Q70 50 62 62 M68 30 Q82 50 68 70" stroke="#ffffff" stroke-width="6" fill="none" stroke-linecap="round"/>'
    slash = '<path d="M24 24 L76 76" stroke="#a81f34" stroke-width="13" stroke-linecap="round"/><path d="M24 24 L76 76" stroke="#ffffff" stroke-width="6" stroke-linecap="round"/>'
    round_icon("SoundOn", "#3f9de8", "#1f5fa8", speaker + waves)
    round_icon("SoundOff", "#a9b0ba", "#6b727c", speaker + slash)
    note = ('<path d="M42 66 L42 30 L70 24 L70 60" stroke="#ffffff" stroke-width="6" fill="none" stroke-linejoin="round"/>'
            '<ellipse cx="36" cy="66" rx="9" ry="7" fill="#ffffff"/><ellipse cx="64" cy="60" rx="9" ry="7" fill="#ffffff"/>')
    round_icon("MusicOn", "#b36fe8", "#6a2fa8", note)
    round_icon("MusicOff", "#a9b0ba", "#6b727c", note + slash)
    phone = ('<rect x="36" y="24" width="28" height="52" rx="6" fill="#ffffff"/><rect x="41" y="31" width="18" height="34" rx="2" fill="#ffb347"/>'
             '<path d="M26 38 L22 44 L28 50 L22 56 L26 62 M74 38 L78 44 L72 50 L78 56 L74 62" stroke="#ffffff" stroke-width="4" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    round_icon("VibrationOn", "#ffb347", "#b35f00", phone)
    round_icon("VibrationOff", "#a9b0ba", "#6b727c", phone + slash)
    write("UI/Badge", 40, 40, '<circle cx="20" cy="20" r="17" fill="#ff3b4f" stroke="#ffffff" stroke-width="4"/>')
    write("UI/Tick", 100, 100,
          '<path d="M20 52 L42 74 L82 28" stroke="#2f7a1c" stroke-width="20" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
          '<path d="M20 52 L42 74 L82 28" stroke="#8ee05a" stroke-width="11" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    write("UI/Lock", 100, 100,
          '<path d="M32 46 L32 34 Q32 16 50 16 Q68 16 68 34 L68 46" stroke="#6b727c" stroke-width="9" fill="none"/>'
          '<rect x="22" y="44" width="56" height="44" rx="10" fill="#ffc25a" stroke="#b35300" stroke-width="5"/>'
          '<circle cx="50" cy="62" r="6" fill="#b35300"/><rect x="47" y="64" width="6" height="12" rx="3" fill="#b35300"/>')
    # Progress bar of the loading panel: track and fill, 9-slice friendly (borders 24 px).
    write("UI/ProgressBar_BG", 200, 48, '<rect x="2" y="2" width="196" height="44" rx="22" fill="#5a3a1e" opacity="0.55" stroke="#ffffff" stroke-width="4"/>')
    write("UI/ProgressBar_Fill", 200, 48,
          '<rect x="2" y="2" width="196" height="44" rx="22" fill="#8ee05a" stroke="#2f7a1c" stroke-width="4"/>'
          '<rect x="16" y="9" width="168" height="10" rx="5" fill="#ffffff" opacity="0.45"/>')
    d, s = video_art()
    write("UI/Video", 100, 100, s, d)
    nav_icons()
    game_icon()


def nav_icons():
    # Bottom bar glyphs: white on the bar, 100 x 100, drawn with a soft shadow.
    def glyph(name, body):
        s = (f'<g transform="translate(0 4)" opacity="0.25">{body.replace("#ffffff", "#000000")}</g>' + body)
        write(f"UI/Nav_{name}", 100, 100, s)
    glyph("Shop", '<path d="M22 38 L78 38 L72 84 L28 84 Z" fill="#ffffff" stroke="#ffffff" stroke-width="5" stroke-linejoin="round"/>'
                  '<path d="M36 40 L36 30 Q36 16 50 16 Q64 16 64 30 L64 40" stroke="#ffffff" stroke-width="7" fill="none" stroke-linecap="round"/>'
                  '<circle cx="50" cy="60" r="8" fill="#3f9de8"/>')
    glyph("Skins", '<path d="M34 16 L20 26 L12 44 L26 50 L30 42 L30 86 L70 86 L70 42 L74 50 L88 44 L80 26 L66 16 '
                   'Q58 26 50 26 Q42 26 34 16 Z" fill="#ffffff" stroke="#ffffff" stroke-width="4" stroke-linejoin="round"/>'
                   '<circle cx="50" cy="58" r="10" fill="#ff8a1f"/>')
    glyph("Home", '<path d="M16 50 L50 18 L84 50" stroke="#ffffff" stroke-width="10" fill="none" stroke-linecap="round" stroke-linejoin="round"/>'
                  '<path d="M26 46 L26 84 L42 84 L42 64 L58 64 L58 84 L74 84 L74 46 L50 26 Z" fill="#ffffff"/>')
    glyph("Leaderboard", '<rect x="38" y="30" width="24" height="56" rx="4" fill="#ffffff"/>'
                         '<rect x="12" y="50" width="24" height="36" rx="4" fill="#ffffff"/>'
                         '<rect x="64" y="60" width="24" height="26" rx="4" fill="#ffffff"/>'
                         '<path d="M50 10 L54 19 L63 19 L56 25 L59 34 L50 28 L41 34 L44 25 L37 19 L46 19 Z" fill="#ffd23f"/>')


def game_icon():
    # The game's icon: a watermelon peeking out of a glass tank, with a mandarin.
    d1, s1 = fruit_group("Default", 11, 44, 40, 190, "gi")
    d2, s2 = fruit_group("Default", 4, 20, 150, 90, "gj")
    d3, s3 = fruit_group("Default", 2, 190, 170, 70, "gk")
    defs = d1 + d2 + d3 + linear("gt", [(0, "#bfe9ff"), (1, "#7cc8f5")])
    s = ('<rect x="10" y="14" width="260" height="260" rx="60" fill="#2f7a1c"/>'
         '<rect x="10" y="6" width="260" height="260" rx="60" fill="url(#gt)" stroke="#2f7a1c" stroke-width="8"/>'
         + s1 + s2 + s3 +
         '<rect x="28" y="110" width="224" height="140" rx="26" fill="#ffffff" opacity="0.28" stroke="#ffffff" stroke-width="6"/>'
         '<rect x="44" y="126" width="18" height="96" rx="9" fill="#ffffff" opacity="0.6"/>')
    write("UI/GameIcon", 280, 280, s, defs)


def theme_ui(theme):
    d, s = evolution(theme)
    write(f"{theme}/UI/Evolution", 400, 400, s, d)
    # Shop previews of each pack (fruit, cloud, background).
    d, s = fruit_group(theme, 11, 10, 10, 180, "p")
    d2, s2 = fruit_group(theme, 4, 0, 110, 90, "q")
    write(f"{theme}/UI/Preview_Fruit", 200, 200, s + s2, d + d2)
    w, h, c = cloud(theme, "Cloud")
    write(f"{theme}/UI/Preview_Cloud", 300, 300, f'<g transform="translate(0 60)">{c}</g>')
    sky = ("#7cc8f5", "#e4f7ff") if theme == "Default" else ("#1d1238", "#6a3a7e")
    defs = linear("pv", [(0, sky[0]), (1, sky[1])])
    ground = "#7fcf83" if theme == "Default" else "#2a1a40"
    write(f"{theme}/UI/Preview_Background", 200, 300,
          f'<rect x="4" y="4" width="192" height="292" rx="24" fill="url(#pv)" stroke="#ffffff" stroke-width="6"/>'
          f'<path d="M7 220 Q100 190 193 220 L193 270 Q193 293 170 293 L30 293 Q7 293 7 270 Z" fill="{ground}"/>', defs)


def daily_art():
    """The daily features: title ribbon, shine, quest boxes, home icons, loading spinner."""
    defs = linear("rib", [(0, "#ff9a5a"), (1, "#e8572a")])
    write("UI/Ribbon", 480, 132,
          '<path d="M10 40 L60 40 L60 112 L34 96 L10 112 Z" fill="#b8401c"/>'
          '<path d="M470 40 L420 40 L420 112 L446 96 L470 112 Z" fill="#b8401c"/>'
          '<rect x="40" y="14" width="400" height="92" rx="26" fill="#a8361a"/>'
          '<rect x="40" y="8" width="400" height="92" rx="26" fill="url(#rib)" stroke="#a8361a" stroke-width="5"/>'
          '<rect x="62" y="18" width="356" height="16" rx="8" fill="#ffffff" opacity="0.3"/>', defs)
    rays = ""
    for i in range(12):
        rays += (f'<path d="M100 100 L{100 + 98 * math.cos(math.radians(i * 30 - 7)):.1f} '
                 f'{100 + 98 * math.sin(math.radians(i * 30 - 7)):.1f} L{100 + 98 * math.cos(math.radians(i * 30 + 7)):.1f} '
                 f'{100 + 98 * math.sin(math.radians(i * 30 + 7)):.1f} Z" fill="url(#ray)"/>')
    defs = radial("ray", [(0, "#ffffff"), (0.35, "#fff6c0"), (1, "#fff6c0")], 0.5, 0.5, 0.5)
    defs = defs.replace("<stop offset=\"1\" stop-color=\"#fff6c0\"", "<stop offset=\"1\" stop-color=\"#fff6c0\" stop-opacity=\"0\"")
    write("UI/Shine", 200, 200, rays + '<circle cx="100" cy="100" r="34" fill="#ffffff" opacity="0.55"/>', defs)

    def box(open_lid):
        d = linear("bx", [(0, "#c77dff"), (1, "#7b2fd0")]) + linear("lid", [(0, "#e0aaff"), (1, "#9d4edd")])
        body = ('<rect x="14" y="50" width="92" height="58" rx="10" fill="#4a1486"/>'
                '<rect x="14" y="46" width="92" height="58" rx="10" fill="url(#bx)" stroke="#4a1486" stroke-width="5"/>'
                '<rect x="52" y="46" width="16" height="58" fill="#ffd23f" stroke="#b5740a" stroke-width="3"/>')
        if open_lid:
            lid = ('<g transform="rotate(-24 20 40)"><rect x="8" y="26" width="104" height="26" rx="9" fill="url(#lid)" '
                   'stroke="#4a1486" stroke-width="5"/><rect x="52" y="26" width="16" height="26" fill="#ffd23f" '
                   'stroke="#b5740a" stroke-width="3"/></g>'
                   '<ellipse cx="60" cy="48" rx="38" ry="8" fill="#fff6b0" opacity="0.9"/>')
        else:
            lid = ('<rect x="8" y="32" width="104" height="26" rx="9" fill="url(#lid)" stroke="#4a1486" stroke-width="5"/>'
                   '<rect x="52" y="32" width="16" height="26" fill="#ffd23f" stroke="#b5740a" stroke-width="3"/>'
                   '<path d="M60 32 Q44 10 34 20 Q30 30 60 32 Q76 10 86 20 Q90 30 60 32 Z" fill="#ffd23f" stroke="#b5740a" stroke-width="3"/>')
        return d, body + lid
    d, s2 = box(False)
    write("UI/QuestBox", 120, 120, s2, d)
    d, s2 = box(True)
    write("UI/QuestBox_Open", 120, 120, s2, d)
    defs = radial("glow", [(0, "#ffffff"), (0.5, "#fff2a8"), (1, "#ffd23f")], 0.5, 0.5, 0.5)
    write("UI/Glow", 100, 100, '<circle cx="50" cy="50" r="48" fill="url(#glow)" opacity="0.8"/>', defs)

    # Home buttons: a calendar, a video gift and a quest scroll on round plates.
    cal = ('<rect x="24" y="30" width="52" height="46" rx="8" fill="#ffffff"/>'
           '<rect x="24" y="30" width="52" height="14" rx="6" fill="#ff5a6e"/>'
           '<rect x="33" y="22" width="6" height="14" rx="3" fill="#6b727c"/><rect x="61" y="22" width="6" height="14" rx="3" fill="#6b727c"/>'
           '<path d="M38 60 L47 68 L63 50" stroke="#4fb531" stroke-width="7" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    round_icon("DailyLogin", "#ffb347", "#b35f00", cal)
    gift = ('<rect x="26" y="46" width="48" height="30" rx="5" fill="#ff5a6e" stroke="#a81f34" stroke-width="3"/>'
            '<rect x="22" y="36" width="56" height="14" rx="4" fill="#ff7a8a" stroke="#a81f34" stroke-width="3"/>'
            '<rect x="46" y="36" width="8" height="40" fill="#ffd23f"/>'
            '<path d="M50 36 Q38 22 32 30 Q30 36 50 36 Q62 22 68 30 Q70 36 50 36 Z" fill="#ffd23f" stroke="#b5740a" stroke-width="2"/>'
            '<path d="M60 58 L70 64 L60 70 Z" fill="#ffffff"/>')
    round_icon("DailyVideo", "#3f9de8", "#1f5fa8", gift)
    scroll = ('<rect x="30" y="24" width="40" height="52" rx="6" fill="#fff6e6" stroke="#c98a4b" stroke-width="3"/>'
              '<path d="M37 38 L63 38 M37 50 L63 50 M37 62 L55 62" stroke="#c98a4b" stroke-width="5" stroke-linecap="round"/>'
              '<path d="M58 62 L63 67 L72 56" stroke="#4fb531" stroke-width="5" fill="none" stroke-linecap="round" stroke-linejoin="round"/>')
    round_icon("DailyQuest", "#6fd04a", "#2f7a1c", scroll)
    write("UI/Frame", 120, 120, '<rect x="5" y="5" width="110" height="110" rx="40" fill="none" stroke="#ffffff" stroke-width="10"/>')
    spin = ""
    for i in range(8):
        spin += (f'<circle cx="{50 + 30 * math.cos(math.radians(i * 45)):.1f}" cy="{50 + 30 * math.sin(math.radians(i * 45)):.1f}" '
                 f'r="{4 + i * 0.9:.1f}" fill="#ffffff" opacity="{0.3 + i * 0.09:.2f}"/>')
    write("UI/Spinner", 100, 100, spin)


def main():
    for theme in ("Default", "Halloween"):
        fruits_and_faces(theme)
        theme_ui(theme)
        backgrounds(theme)
        for frame in ("Cloud", "Cloud_Blink", "Cloud_Drop"):
            w, h, s = cloud(theme, frame)
            write(f"{theme}/Clouds/{frame}", w, h, s)
    items()
    digits()
    ui()
    daily_art()
    print(f"{len(WRITTEN)} sprites under {os.path.normpath(os.path.join(ROOT, 'Sprites'))}")


if __name__ == "__main__":
    main()
