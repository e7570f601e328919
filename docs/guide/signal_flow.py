#!/usr/bin/env python3
"""Draws the signal flow of the plug-in as an SVG: python3 signal_flow.py OUT.svg"""
import sys
from xml.sax.saxutils import escape

# (label, group) in processing order; groups pick the colour.
STAGES = [
    ("Input gain", "user"), ("User shelves\n(SHLF Pos ON)", "user"), ("Lo-fi band\nlimiter", "fx"),
    ("Tape EQ\n5 dynamic bands", "tape"), ("Bias HI\nshelves", "tape"), ("Saturation", "tape"),
    ("Wow &\nflutter", "fx"), ("Tape echo\n(DLY)", "fx"), ("Crosstalk", "tape"),
    ("Mid/side\ncolour", "tape"), ("Bias LO\nshelves", "tape"), ("Low-end\nenhancer", "tape"),
    ("Main\nsaturator", "tape"), ("Stereo width\n(Stage Focus)", "tape"), ("Limiter", "tape"),
    ("User shelves\n(SHLF Pos OFF)", "user"), ("Hiss", "fx"), ("Output gain\n& polarity", "user"),
]
FILL = {"user": "#cfe0f3", "tape": "#f6d7b0", "fx": "#d5ecd0"}
STROKE = "#5a5a5a"
PER_ROW, BOX_W, BOX_H, GAP_X, GAP_Y = 6, 128, 54, 34, 64
LEFT, TOP = 70, 86


def box_xy(i):
    row, col = divmod(i, PER_ROW)
    if row % 2:  # serpentine: odd rows run right to left
        col = PER_ROW - 1 - col
    return LEFT + col * (BOX_W + GAP_X), TOP + row * (BOX_H + GAP_Y)


def text(x, y, s, size=13, weight="normal", anchor="middle"):
    lines = s.split("\n")
    y0 = y - (len(lines) - 1) * size * 0.6
    return "".join(
        f'<text x="{x}" y="{y0 + k * size * 1.2:.1f}" font-size="{size}" font-weight="{weight}" '
        f'text-anchor="{anchor}" dominant-baseline="middle" fill="#1e1e1e">{escape(l)}</text>'
        for k, l in enumerate(lines))


def main(out):
    rows = (len(STAGES) + PER_ROW - 1) // PER_ROW
    width = LEFT * 2 + PER_ROW * BOX_W + (PER_ROW - 1) * GAP_X
    height = TOP + rows * (BOX_H + GAP_Y) + 80
    svg = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans, sans-serif">',
           '<defs><marker id="a" markerWidth="10" markerHeight="8" refX="9" refY="4" orient="auto">'
           f'<path d="M0,0 L10,4 L0,8 z" fill="{STROKE}"/></marker></defs>',
           f'<rect x="1" y="1" width="{width - 2}" height="{height - 2}" rx="10" fill="#fbfbf8" stroke="#bbbbbb"/>']
    line = f'stroke="{STROKE}" stroke-width="2" fill="none" marker-end="url(#a)"'

    # In and out, and the dry path that Bypass and "Tape SW" THRU keep time-aligned.
    x0, y0 = box_xy(0)
    svg.append(f'<path d="M{x0 - 52},{y0 + BOX_H / 2} H{x0 - 3}" {line}/>')
    svg.append(text(x0 - 50, y0 + BOX_H / 2 - 16, "IN", 13, "bold", "start"))
    xl, yl = box_xy(len(STAGES) - 1)
    svg.append(f'<path d="M{xl + BOX_W},{yl + BOX_H / 2} H{xl + BOX_W + 50}" {line}/>')
    svg.append(text(xl + BOX_W + 22, yl + BOX_H / 2 - 16, "OUT", 13, "bold"))

    for i in range(len(STAGES) - 1):
        (xa, ya), (xb, yb) = box_xy(i), box_xy(i + 1)
        if ya == yb:
            if xb > xa:
                svg.append(f'<path d="M{xa + BOX_W},{ya + BOX_H / 2} H{xb - 3}" {line}/>')
            else:
                svg.append(f'<path d="M{xa},{ya + BOX_H / 2} H{xb + BOX_W + 3}" {line}/>')
        else:
            svg.append(f'<path d="M{xa + BOX_W / 2},{ya + BOX_H} V{yb - 3}" {line}/>')

    for i, (label, group) in enumerate(STAGES):
        x, y = box_xy(i)
        svg.append(f'<rect x="{x}" y="{y}" width="{BOX_W}" height="{BOX_H}" rx="7" fill="{FILL[group]}" stroke="{STROKE}" stroke-width="1.5"/>')
        svg.append(text(x + BOX_W / 2, y + BOX_H / 2, label, 12.5))

    # The tape model listens after the EQ bands and steers the stages it names.
    xm, ym = box_xy(3)
    mx0, mx1 = box_xy(1)[0], box_xy(5)[0] + BOX_W
    svg.append(f'<rect x="{mx0}" y="22" width="{mx1 - mx0}" height="36" rx="7" fill="#fff3c4" stroke="{STROKE}" stroke-dasharray="5,3"/>')
    svg.append(text((mx0 + mx1) / 2, 40,
                    "Tape model: the level after the EQ steers bands, saturators, wow depth, width and limiter", 12, "bold"))
    svg.append(f'<path d="M{xm + BOX_W / 2},{ym} V61" stroke="{STROKE}" stroke-width="1.5" stroke-dasharray="4,3" fill="none" marker-end="url(#a)"/>')

    # Legend.
    ly = height - 56
    for k, (group, name) in enumerate([("user", "your gain and EQ"), ("tape", "tape machine (Tape SW)"), ("fx", "tape effects with their own switches")]):
        lx = LEFT + k * 260
        svg.append(f'<rect x="{lx}" y="{ly - 9}" width="18" height="18" rx="3" fill="{FILL[group]}" stroke="{STROKE}"/>')
        svg.append(text(lx + 26, ly, name, 12, anchor="start"))
    svg.append(text(LEFT, ly + 28, "Tape SW THRU skips the tape stages and their effects; Bypass passes the input delayed by the reported latency.", 12, anchor="start"))
    svg.append("</svg>")
    with open(out, "w") as f:
        f.write("\n".join(svg))


if __name__ == "__main__":
    main(sys.argv[1])
