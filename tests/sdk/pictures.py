"""PNG and BMP files for the SDK's tests, read and written with the standard
library only: enough of each format for the pictures these tests make and
the ones panelhost writes (8-bit, not interlaced)."""
import struct
import zlib


def _chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))


def write_png(path, width, height, colour_type, rows, palette=None, transparency=None):
    """rows: one bytes object per row of raw samples (no filter byte)."""
    header = struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0)
    data = b''.join(_chunk(*c) for c in [(b'IHDR', header)] +
                    ([(b'PLTE', palette)] if palette else []) +
                    ([(b'tRNS', transparency)] if transparency else []) +
                    [(b'IDAT', zlib.compress(b''.join(b'\0' + r for r in rows))),
                     (b'IEND', b'')])
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + data)


def read_png(path):
    """(width, height, [(r, g, b, a) per pixel, row-major]) of an 8-bit
    RGB or RGBA PNG file."""
    with open(path, 'rb') as f:
        return decode_png(f.read(), path)


def decode_png(data, path='PNG'):
    """read_png of the bytes of a PNG file."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', f'{path}: not a PNG'
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour_type, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert depth == 8 and colour_type in (2, 6) and interlace == 0, f'{path}: unsupported'
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    channels = 4 if colour_type == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    previous, pixels = bytearray(stride), []
    for y in range(height):
        kind, row = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = row[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                row[i] = (row[i] + left) & 255
            elif kind == 2:
                row[i] = (row[i] + up) & 255
            elif kind == 3:
                row[i] = (row[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                row[i] = (row[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        for x in range(width):
            px = row[x * channels:(x + 1) * channels]
            pixels.append(tuple(px) if channels == 4 else tuple(px) + (255,))
        previous = row
    return width, height, pixels


def read_bmp(path):
    """(width, height, bits, palette [(r, g, b)], pixels row-major from the
    top: palette indices for 8 bits, (r, g, b) for 24)."""
    with open(path, 'rb') as f:
        data = f.read()
    assert data[:2] == b'BM', f'{path}: not a BMP'
    offset, = struct.unpack_from('<I', data, 10)
    _, width, height, _, bits, compression = struct.unpack_from('<IiiHHI', data, 14)
    assert compression == 0 and height > 0
    palette = []
    if bits == 8:
        colours, = struct.unpack_from('<I', data, 46)
        palette = [(data[54 + 4 * i + 2], data[54 + 4 * i + 1], data[54 + 4 * i])
                   for i in range(colours or 256)]
    stride = (width * bits // 8 + 3) & ~3
    pixels = []
    for y in range(height):
        row = data[offset + (height - 1 - y) * stride:]
        for x in range(width):
            pixels.append(row[x] if bits == 8 else (row[3 * x + 2], row[3 * x + 1], row[3 * x]))
    return width, height, bits, palette, pixels
