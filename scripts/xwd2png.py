# Converts an xwd dump of a 32-bit TrueColor screen to a PNG file: xwd2png.py in.xwd out.png
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
h = struct.unpack('>25I', d[:100])
hs, w, ht, bpl, ncolors = h[0], h[4], h[5], h[12], h[19]
off = hs + ncolors * 12
rows = []
for y in range(ht):
    r = d[off + y * bpl: off + y * bpl + w * 4]
    px = bytearray(w * 3)
    px[0::3] = r[2::4]; px[1::3] = r[1::4]; px[2::3] = r[0::4]
    rows.append(b'\0' + bytes(px))
raw = zlib.compress(b''.join(rows), 9)
def chunk(t, b): return struct.pack('>I', len(b)) + t + b + struct.pack('>I', zlib.crc32(t + b) & 0xffffffff)
open(sys.argv[2], 'wb').write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, ht, 8, 2, 0, 0, 0)) + chunk(b'IDAT', raw) + chunk(b'IEND', b''))
