#!/usr/bin/env python3
"""Checks that every word of a PDF lies on its page, inside the printable frame, and apart from
every other word: a text drawn past its table cell runs into the next cell's text or off the
frame. Reads the word boxes pdftotext -bbox-layout gives.
Usage: pdf_word_boxes.py FILE.pdf MARGIN_POINTS"""
import re
import subprocess
import sys
from html import unescape

TOLERANCE = 0.5  # points: glyph boxes are the font's, not the ink's


def pages(pdf):
    html = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"], check=True,
                          capture_output=True, text=True).stdout
    for page in re.finditer(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', html, re.S):
        words = [(float(a), float(b), float(c), float(d), unescape(w)) for a, b, c, d, w in
                 re.findall(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" '
                            r'yMax="([-\d.]+)">(.*?)</word>', page.group(3))]
        yield float(page.group(1)), float(page.group(2)), words


def main():
    pdf, margin = sys.argv[1], float(sys.argv[2])
    problems = []
    count = 0
    for number, (width, height, words) in enumerate(pages(pdf), 1):
        count += len(words)
        for x0, y0, x1, y1, text in words:
            if (x0 < margin - TOLERANCE or y0 < margin - TOLERANCE or
                    x1 > width - margin + TOLERANCE or y1 > height - margin + TOLERANCE):
                problems.append(f"page {number}: '{text}' at ({x0:.1f}, {y0:.1f})-({x1:.1f}, "
                                f"{y1:.1f}) leaves the frame {margin:.1f} pt inside the page "
                                f"{width:.0f} x {height:.0f}")
        ordered = sorted(words)
        for i, (x0, y0, x1, y1, text) in enumerate(ordered):
            for a0, b0, a1, b1, other in ordered[i + 1:]:
                if a0 >= x1 - TOLERANCE:
                    break
                if min(y1, b1) - max(y0, b0) > TOLERANCE and min(x1, a1) - max(x0, a0) > TOLERANCE:
                    problems.append(f"page {number}: '{text}' ({x0:.1f}-{x1:.1f}, {y0:.1f}) and "
                                    f"'{other}' ({a0:.1f}-{a1:.1f}, {b0:.1f}) overlap")
    if count == 0:
        problems.append("no word found")
    for problem in problems:
        print(problem)
    print(f"{count} words checked, {len(problems)} out of place")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
