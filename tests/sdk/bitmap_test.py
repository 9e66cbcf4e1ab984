#!/usr/bin/env python3
"""`panelhost bitmap`: PNG files an author drew, converted into the bitmaps a
module carries. A table of pictures, each written here with known pixels:

  - a palette PNG: its colours kept exactly, pure black at index 0;
  - an RGBA PNG: a pixel less than half opaque becomes transparent (index 0),
    an opaque pure-black one becomes (1,1,1) so it stays drawn;
  - an RGB PNG asked for 24 bits: every pixel exactly, black stays black;
  - an RGB gradient of 1024 colours: quantised to 255, black alone at 0;
and the files it must refuse, each with a message naming the file and the
problem, exit 1, and an earlier output file left as it was: not a PNG, a
truncated PNG, 16 bits per channel, a side over 8192 pixels.

  bitmap_test.py PANELHOST
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pictures import read_bmp, write_png  # noqa: E402

PANELHOST = sys.argv[1]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print('FAIL', what)


def convert(png, bmp, *extra):
    return subprocess.run([PANELHOST, 'bitmap', png, '-o', bmp, *extra],
                          capture_output=True, text=True, timeout=60)


RED, GREEN, WHITE, BLACK = (255, 0, 0), (0, 255, 0), (255, 255, 255), (0, 0, 0)

with tempfile.TemporaryDirectory() as folder:
    def path(name):
        return os.path.join(folder, name)

    # A palette PNG: black, red, green, white; a 3 x 2 picture.
    write_png(path('palette.png'), 3, 2, 3, [bytes([0, 1, 2]), bytes([3, 0, 1])],
              palette=bytes(BLACK + RED + GREEN + WHITE))
    result = convert(path('palette.png'), path('palette.bmp'))
    check(result.returncode == 0, f'palette PNG converted: {result.stderr}')
    width, height, bits, palette, pixels = read_bmp(path('palette.bmp'))
    check((width, height, bits) == (3, 2, 8), f'palette PNG: 3 x 2 x 8, got {width} x {height} x {bits}')
    colours = [palette[i] for i in pixels]
    check(colours == [BLACK, RED, GREEN, WHITE, BLACK, RED], f'palette PNG colours: {colours}')
    check(palette[0] == BLACK and all((i == 0) == (c == BLACK) for i, c in zip(pixels, colours)),
          'palette PNG: index 0 is pure black and only black uses it')

    # An RGBA PNG: transparent red, opaque black, 200/255 opaque blue, 100/255 white.
    write_png(path('rgba.png'), 4, 1, 6, [bytes([255, 0, 0, 0, 0, 0, 0, 255,
                                                  0, 0, 255, 200, 255, 255, 255, 100])])
    result = convert(path('rgba.png'), path('rgba.bmp'))
    check(result.returncode == 0, f'RGBA PNG converted: {result.stderr}')
    _, _, bits, palette, pixels = read_bmp(path('rgba.bmp'))
    check(bits == 8 and pixels[0] == 0 and pixels[3] == 0,
          f'RGBA PNG: the pixels less than half opaque are transparent (index 0): {pixels}')
    check(palette[pixels[1]] == (1, 1, 1), f'RGBA PNG: opaque black drawn as (1,1,1): {palette[pixels[1]]}')
    check(palette[pixels[2]] == (0, 0, 255), f'RGBA PNG: blue kept: {palette[pixels[2]]}')

    # An RGB PNG asked for 24 bits.
    row = bytes(RED + BLACK + (1, 2, 3) + WHITE + (200, 100, 50))
    write_png(path('rgb.png'), 5, 1, 2, [row])
    result = convert(path('rgb.png'), path('rgb.bmp'), '--24')
    check(result.returncode == 0, f'RGB PNG converted to 24 bits: {result.stderr}')
    width, _, bits, _, pixels = read_bmp(path('rgb.bmp'))
    check((width, bits) == (5, 24), f'24 bits asked: got {bits}')
    check(pixels == [RED, BLACK, (1, 2, 3), WHITE, (200, 100, 50)], f'24-bit pixels exact: {pixels}')

    # A gradient of 1024 colours and a black border: quantised.
    rows = [bytes(c for x in range(32) for c in
                  (BLACK if x == 0 else (x * 8, y * 8, (x * y) % 256)))
            for y in range(32)]
    write_png(path('gradient.png'), 32, 32, 2, rows)
    result = convert(path('gradient.png'), path('gradient.bmp'))
    check(result.returncode == 0, f'1024 colours quantised: {result.stderr}')
    _, _, bits, palette, pixels = read_bmp(path('gradient.bmp'))
    check(bits == 8 and palette[0] == BLACK, 'quantised: 8 bits, black at index 0')
    border = [pixels[y * 32] for y in range(32)]
    inside = [pixels[y * 32 + x] for y in range(32) for x in range(1, 32)]
    check(set(border) == {0} and 0 not in inside,
          'quantised: the black border alone is transparent, no colour became black')
    worst = max(max(abs(a - b) for a, b in zip(palette[pixels[y * 32 + x]],
                                                (x * 8, y * 8, (x * y) % 256)))
                for y in range(32) for x in range(1, 32))
    check(worst <= 24, f'quantised: each colour within 24 of its original, worst {worst}')

    # Refused, each naming the file, writing nothing over an earlier output.
    with open(path('notpng.png'), 'w') as f:
        f.write('this is text\n')
    with open(path('palette.png'), 'rb') as f:
        whole = f.read()
    with open(path('truncated.png'), 'wb') as f:
        f.write(whole[:len(whole) - 20])
    header16 = struct.pack('>IIBBBBB', 2, 1, 16, 2, 0, 0, 0)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    with open(path('deep.png'), 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header16) +
                chunk(b'IDAT', zlib.compress(b'\0' + bytes(12))) + chunk(b'IEND', b''))
    write_png(path('wide.png'), 8193, 1, 0, [bytes(8193)])
    for name, problem in [('notpng.png', 'not a PNG file'), ('truncated.png', 'a broken PNG file'),
                          ('deep.png', '16 bits per channel'), ('wide.png', 'size 8193 x 1')]:
        earlier = path('earlier.bmp')
        with open(earlier, 'wb') as f:
            f.write(b'earlier')
        result = convert(path(name), earlier)
        check(result.returncode == 1, f'{name}: exit 1, got {result.returncode}')
        check(path(name) in result.stderr and problem in result.stderr,
              f'{name}: the message names the file and "{problem}": {result.stderr.strip()}')
        with open(earlier, 'rb') as f:
            check(f.read() == b'earlier', f'{name}: the earlier output is left as it was')
        check(not [n for n in os.listdir(folder) if n.startswith('earlier.bmp.')],
              f'{name}: no temporary file left')

print('bitmap: ' + (f'{len(failures)} failure(s)' if failures else 'all cases passed'))
sys.exit(1 if failures else 0)
