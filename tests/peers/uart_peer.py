#!/usr/bin/env python3
"""The devices on the box's serial links: the front panel's MCU, the factory PC tool, the
SDI input's FPGA and a UVC bridge, as each speaks its frames.

Written from the frame tables alone. A device builds the frames it sends (device to box) and
reads the frames the box sends it (box to device), checking every field those tables fix; the
CRC-32 of the box's MCU and FPGA frames is zlib's.

Run as a program it answers one request per line on standard input, one line each:
  frame LINK CMD PAYLOAD [BREAK]  the device's frame: hex. CMD is hex (the UVC direction byte;
                                  ignored by the MCU, whose command travels in the payload).
                                  BREAK spoils one field: "second" (the second start byte),
                                  "check" (PC XOR, UVC sum), "s1", "s2" (FPGA sums).
  read LINK CMD FRAME             reads a frame of the box sent after command CMD:
                                  "ok CMD PAYLOAD" or "bad WHY".
  dump SOCAT_ERRORS_FILE          the bytes of a socat -x dump: "> HEX" and "< HEX", each
                                  direction's bytes in order ("-" when none).
PAYLOAD and FRAME are hex, "-" for none.
"""

import re
import struct
import sys
import zlib

LINKS = ("mcu", "pc", "fpga", "uvc")


def _xor(data: bytes) -> int:
    value = 0
    for byte in data:
        value ^= byte
    return value


def _sum8(data: bytes) -> int:
    return sum(data) & 0xFF


def fpga_sums(data: bytes):
    """S1: the sum of the data bytes; S2: the sum of S1's running values (both mod 256)."""
    s1 = s2 = 0
    for byte in data:
        s1 = (s1 + byte) & 0xFF
        s2 = (s2 + s1) & 0xFF
    return s1, s2


# Device to box.

def mcu_frame(payload: bytes, spoil: str = "") -> bytes:
    # DD EE, 2 bytes of any value, L BE, 4 bytes of any value, payload.
    second = 0xEF if spoil == "second" else 0xEE
    return struct.pack(">BBHHI", 0xDD, second, 0x1234, len(payload), 0xCAFEF00D) + payload


def pc_frame(cmd: int, payload: bytes, spoil: str = "") -> bytes:
    second = 0xDE if spoil == "second" else 0xDD
    body = struct.pack("<BBBH", 0xAA, second, cmd, len(payload)) + payload
    check = _xor(body) ^ (0x01 if spoil == "check" else 0)
    return body + bytes([check])


def fpga_frame(cmd: int, data: bytes, spoil: str = "") -> bytes:
    # 55 AA, cmd, N, the data, S1, S2. A true FPGA sends N = 8; a shorter N makes a shorter
    # frame, as a broken one would.
    second = 0xAB if spoil == "second" else 0xAA
    s1, s2 = fpga_sums(data)
    if spoil == "s1":
        s1 ^= 0x01
    if spoil == "s2":
        s2 ^= 0x01
    return bytes([0x55, second, cmd, len(data)]) + data + bytes([s1, s2])


def uvc_frame(direction: int, payload: bytes, spoil: str = "") -> bytes:
    body = bytes([0x10, direction, len(payload)]) + payload
    return body + bytes([(_sum8(body) + (1 if spoil == "check" else 0)) & 0xFF])


def device_frame(link: str, cmd: int, payload: bytes, spoil: str = "") -> bytes:
    if link == "mcu":
        return mcu_frame(payload, spoil)
    if link == "pc":
        return pc_frame(cmd, payload, spoil)
    if link == "fpga":
        return fpga_frame(cmd, payload, spoil)
    return uvc_frame(cmd, payload, spoil)


# Box to device.

class BadFrame(ValueError):
    pass


def read_mcu_or_fpga(frame: bytes):
    """BB CC 01 03, N BE (data + 2), CRC-32 BE of bytes 2-5 and 10 onwards, 00, cmd, data."""
    if len(frame) < 12:
        raise BadFrame("short")
    if frame[0:4] != b"\xbb\xcc\x01\x03":
        raise BadFrame("start")
    (n,) = struct.unpack(">H", frame[4:6])
    if len(frame) != n + 10:
        raise BadFrame("length")
    (crc,) = struct.unpack(">I", frame[6:10])
    if crc != zlib.crc32(frame[2:6] + frame[10:]):
        raise BadFrame("crc")
    if frame[10] != 0:
        raise BadFrame("zero")
    return frame[11], frame[12:]


def read_pc(frame: bytes):
    """BB DD, cmd, L LE, data, XOR of every byte before it."""
    if len(frame) < 6:
        raise BadFrame("short")
    if frame[0:2] != b"\xbb\xdd":
        raise BadFrame("start")
    (length,) = struct.unpack("<H", frame[3:5])
    if len(frame) != length + 6:
        raise BadFrame("length")
    if frame[-1] != _xor(frame[:-1]):
        raise BadFrame("xor")
    return frame[2], frame[5:-1]


def uvc_direction(cmd: int) -> int:
    if cmd in (0xB0, 0xB1):
        return 0x80
    if 0xB2 <= cmd <= 0xB5:
        return 0x81
    if cmd == 0xB6:
        return 0x69
    return 0


def read_uvc(frame: bytes, cmd: int):
    """10, direction of the command, L, data, sum of every byte before it."""
    if len(frame) < 4:
        raise BadFrame("short")
    if frame[0] != 0x10:
        raise BadFrame("start")
    if frame[1] != uvc_direction(cmd):
        raise BadFrame("direction")
    if len(frame) != frame[2] + 4:
        raise BadFrame("length")
    if frame[-1] != _sum8(frame[:-1]):
        raise BadFrame("sum")
    return frame[1], frame[3:-1]


def read_box_frame(link: str, cmd: int, frame: bytes):
    if link in ("mcu", "fpga"):
        return read_mcu_or_fpga(frame)
    if link == "uvc":
        return read_uvc(frame, cmd)
    return read_pc(frame)


# socat -x writes, for every block it passes, a line "> date time length=N from=A to=B" (">" from
# its first address to its second, "<" back) and then the block's bytes in hex on lines that
# begin with a space, then "--".

_HEADER = re.compile(r"^([<>]) \S+ \S+\s+length=\d+")


def socat_bytes(text: str):
    seen = {">": bytearray(), "<": bytearray()}
    direction = None
    for line in text.splitlines():
        header = _HEADER.match(line)
        if header:
            direction = header.group(1)
        elif line.startswith("--"):
            direction = None
        elif direction and line.startswith(" "):
            seen[direction] += bytes.fromhex(line.strip())
    return seen


def _hex(data: bytes) -> str:
    return data.hex() if data else "-"


def _unhex(text: str) -> bytes:
    return b"" if text == "-" else bytes.fromhex(text)


def answer(fields):
    if fields[0] == "frame":
        spoil = fields[4] if len(fields) > 4 else ""
        return _hex(device_frame(fields[1], int(fields[2], 16), _unhex(fields[3]), spoil))
    if fields[0] == "read":
        try:
            cmd, payload = read_box_frame(fields[1], int(fields[2], 16), _unhex(fields[3]))
        except BadFrame as why:
            return "bad %s" % why
        return "ok %02x %s" % (cmd, _hex(payload))
    if fields[0] == "dump":
        with open(fields[1], encoding="utf-8", errors="replace") as dump:
            seen = socat_bytes(dump.read())
        return "> %s < %s" % (_hex(bytes(seen[">"])), _hex(bytes(seen["<"])))
    raise ValueError("unknown request %r" % fields[0])


def main():
    for line in sys.stdin:
        fields = line.split()
        if fields:
            print(answer(fields), flush=True)


if __name__ == "__main__":
    main()
