"""Controller firmware files for the update scenarios: Intel HEX images with an identity block."""

import random
import struct

# The application image of the emulated controller's model: its region and identity block place.
APP_REGION = (0x08000000, 0x8000)
APP_IDENTITY_ADDRESS = 0x08007FEC
F103_APP_IDENTITY = (0x10300000, 0x514F5241, 0xF1030C08, 0x0A5C0001)


def _line(kind, address, data):
    body = bytes([len(data), (address >> 8) & 0xFF, address & 0xFF, kind]) + bytes(data)
    return ":" + (body + bytes([(-sum(body)) & 0xFF])).hex().upper()


def application_hex(version, seed=1):
    start, length = APP_REGION
    rng = random.Random(seed)
    image = bytearray(rng.getrandbits(8) for _ in range(length))
    block = struct.pack("<4I", *F103_APP_IDENTITY) + struct.pack("<I", version)
    offset = APP_IDENTITY_ADDRESS - start
    image[offset:offset + len(block)] = block
    lines, base = [], -1
    for pos in range(0, length, 16):
        address = start + pos
        if address >> 16 != base:
            base = address >> 16
            lines.append(_line(4, 0, [(base >> 8) & 0xFF, base & 0xFF]))
        lines.append(_line(0, address & 0xFFFF, image[pos:pos + 16]))
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"
