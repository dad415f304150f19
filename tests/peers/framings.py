#!/usr/bin/env python3
"""The five control framings as a peer of the boxes speaks them: generic, hip, phonectrl,
upgrade and wifi.

Written from the framings' header tables alone, as a receiver, a phone app or an upgrade tool
would be; the later peers import it. Each framing has a packer that returns the whole frame and
an unpacker that reads one frame at the start of some bytes and returns a Frame, or None while
the frame is incomplete, and raises BadFrame for a header that is not of its framing.

Run as a program, it answers the cases of the firmware's comparison test (see main()).
"""

import struct
import sys
from typing import NamedTuple, Optional

GENERIC_HEADER = 16
HIP_HEADER = 32
PHONECTRL_HEADER = 19
UPGRADE_HEADER = 60
WIFI_HEADER = 19
WIFI_MAX_PAYLOAD = 1460
TAG_SIZE = 12

HIP_REQUEST = 1
HIP_RESPONSE = 0


class BadFrame(ValueError):
    """The bytes do not start with a header of the framing."""


class Frame(NamedTuple):
    size: int                  # bytes the frame occupies
    msg_id: Optional[int]      # None: nothing to deliver (upgrade junk or bad checksum)
    payload: bytes
    kind: Optional[int] = None  # generic: its type; hip: 1 request, 0 response, None unmarked


def _tag(tag: bytes) -> bytes:
    if len(tag) != TAG_SIZE:
        raise ValueError("a tag block is %d bytes" % TAG_SIZE)
    return tag


# Generic: AA BB, sequence BE16, type (low 4 bits), 0, payload length + 2 BE16, extension length
# BE16 (0), 4 zero bytes, message id BE16, payload.

def pack_generic(msg_id: int, payload: bytes, type_: int, seq: int) -> bytes:
    header = struct.pack(">BBHBBHHIH", 0xAA, 0xBB, seq & 0xFFFF, type_ & 0x0F, 0,
                         len(payload) + 2, 0, 0, msg_id & 0xFFFF)
    return header + payload


def unpack_generic(data: bytes) -> Optional[Frame]:
    if len(data) < GENERIC_HEADER:
        return None
    magic1, magic2, _seq, type_, zero, length, _ext, _zero4, msg_id = struct.unpack_from(
        ">BBHBBHHIH", data)
    if magic1 != 0xAA or magic2 != 0xBB or zero != 0 or length < 2:
        raise BadFrame("not a generic header")
    size = length + 14
    if len(data) < size:
        return None
    return Frame(size, msg_id, bytes(data[GENERIC_HEADER:size]), type_ & 0x0F)


# Hip: 'D' 'U' 1, 0x40 request / 0x80 response, 4 zero bytes, id LE16, sequence LE16 (0 in a
# response), payload length LE16, 18 reserved zero bytes, payload.

def pack_hip(msg_id: int, payload: bytes, kind: int, seq: int) -> bytes:
    request = kind == HIP_REQUEST
    header = struct.pack("<BBBBHHHHH18x", 0x44, 0x55, 1, 0x40 if request else 0x80, 0, 0,
                         msg_id & 0xFFFF, (seq & 0xFFFF) if request else 0, len(payload))
    return header + payload


def unpack_hip(data: bytes) -> Optional[Frame]:
    if len(data) < HIP_HEADER:
        return None
    if data[0] != 0x44 or data[1] != 0x55 or data[2] != 1:
        raise BadFrame("not a hip header")
    msg_id, _seq, length = struct.unpack_from("<HHH", data, 8)
    size = length + HIP_HEADER
    if len(data) < size:
        return None
    kind = HIP_REQUEST if data[3] & 0x40 else HIP_RESPONSE if data[3] & 0x80 else None
    return Frame(size, msg_id, bytes(data[HIP_HEADER:size]), kind)


# Phonectrl and wifi: first byte (0x03 or 0x01), id, payload length (LE32 or BE32), flag, the
# first 8 tag bytes, sequence LE32, payload. Neither checks the first byte when reading.

def _pack_short(first: int, length_order: str, msg_id: int, payload: bytes, tag: bytes,
                flag: int, seq: int) -> bytes:
    return (struct.pack("<BB", first, msg_id & 0xFF) + struct.pack(length_order + "I", len(payload))
            + struct.pack("<B", flag) + _tag(tag)[:8] + struct.pack("<I", seq & 0xFFFFFFFF)
            + payload)


def _unpack_short(length_order: str, data: bytes) -> Optional[Frame]:
    if len(data) < PHONECTRL_HEADER:
        return None
    (length,) = struct.unpack_from(length_order + "I", data, 2)
    size = length + PHONECTRL_HEADER
    if len(data) < size:
        return None
    return Frame(size, data[1], bytes(data[PHONECTRL_HEADER:size]))


def pack_phonectrl(msg_id: int, payload: bytes, tag: bytes, flag: int, seq: int) -> bytes:
    return _pack_short(0x03, "<", msg_id, payload, tag, flag, seq)


def unpack_phonectrl(data: bytes) -> Optional[Frame]:
    return _unpack_short("<", data)


def pack_wifi(msg_id: int, payload: bytes, tag: bytes, flag: int, seq: int) -> bytes:
    """A payload longer than 1460 bytes is cut to its first 1460."""
    return _pack_short(0x01, ">", msg_id, payload[:WIFI_MAX_PAYLOAD], tag, flag, seq)


def unpack_wifi(data: bytes) -> Optional[Frame]:
    return _unpack_short(">", data)


# Upgrade: "HIP.", the 12 tag bytes, flag, 3 zero, id, 1, 3 zero, payload length LE16, 32 zero,
# checksum (XOR of bytes 0-58 and of the payload), payload.

UPGRADE_TAG = b"HIP."


def upgrade_checksum(header59: bytes, payload: bytes) -> int:
    total = 0
    for byte in header59[:59] + payload:
        total ^= byte
    return total


def pack_upgrade(msg_id: int, payload: bytes, tag: bytes, flag: int) -> bytes:
    if len(payload) > 0xFFFF:
        raise ValueError("an upgrade payload is at most 65535 bytes")
    header = (UPGRADE_TAG + _tag(tag) + bytes([flag & 0xFF, 0, 0, 0, msg_id & 0xFF, 1, 0, 0, 0])
              + struct.pack("<H", len(payload)) + bytes(32))
    return header + bytes([upgrade_checksum(header, payload)]) + payload


def unpack_upgrade(data: bytes) -> Optional[Frame]:
    """Bytes that do not start with the tag give a one-byte Frame without an id: drop it and
    read on. A frame whose checksum differs is consumed without an id."""
    if len(data) < 5:
        return None
    if bytes(data[:4]) != UPGRADE_TAG:
        return Frame(1, None, b"")
    if len(data) < UPGRADE_HEADER:
        return None
    (length,) = struct.unpack_from("<H", data, 25)
    size = length + UPGRADE_HEADER
    if len(data) < size:
        return None
    payload = bytes(data[UPGRADE_HEADER:size])
    if upgrade_checksum(bytes(data[:59]), payload) != data[59]:
        return Frame(size, None, payload)
    return Frame(size, data[20], payload)


# The comparison with the firmware.

class Counters:
    """The sequence numbers a box writes: one counter per framing, hip advanced by requests."""

    def __init__(self, generic: int, hip: int, phonectrl: int, wifi: int):
        self.next = {"generic": generic, "hip": hip, "phonectrl": phonectrl, "wifi": wifi}

    def take(self, framing: str, advance: bool = True) -> int:
        value = self.next[framing]
        if advance:
            self.next[framing] = (value + 1) & 0xFFFFFFFF
        return value


def pack(counters: Counters, framing: str, msg_id: int, kind: int, flag: int, tag: bytes,
         payload: bytes) -> bytes:
    if framing == "generic":
        return pack_generic(msg_id, payload, kind, counters.take("generic"))
    if framing == "hip":
        return pack_hip(msg_id, payload, kind, counters.take("hip", kind == HIP_REQUEST))
    if framing == "phonectrl":
        return pack_phonectrl(msg_id, payload, tag, flag, counters.take("phonectrl"))
    if framing == "upgrade":
        return pack_upgrade(msg_id, payload, tag, flag)
    if framing == "wifi":
        return pack_wifi(msg_id, payload, tag, flag, counters.take("wifi"))
    raise ValueError("no framing " + framing)


UNPACKERS = {"generic": unpack_generic, "hip": unpack_hip, "phonectrl": unpack_phonectrl,
             "upgrade": unpack_upgrade, "wifi": unpack_wifi}


def _hex(data: bytes) -> str:
    return data.hex() if data else "-"


def _unhex(text: str) -> bytes:
    return b"" if text == "-" else bytes.fromhex(text)


def _field(value: Optional[int]) -> str:
    return "-" if value is None else str(value)


def answer(line: str, counters: Counters) -> str:
    """One case: "FRAMING ID KIND FLAG TAG PAYLOAD FRAME" (hex bytes, "-" for none), the frame
    being the firmware's. The answer: "FRAME SIZE ID KIND PAYLOAD": this peer's frame of the
    case, then what this peer reads from the firmware's frame ("bad" for a bad header, "short"
    for an incomplete one, "-" for a field that is not there)."""
    framing, msg_id, kind, flag, tag, payload, theirs = line.split()
    ours = pack(counters, framing, int(msg_id), int(kind), int(flag), _unhex(tag),
                _unhex(payload))
    try:
        frame = UNPACKERS[framing](_unhex(theirs))
    except BadFrame:
        return "%s bad" % _hex(ours)
    if frame is None:
        return "%s short" % _hex(ours)
    return "%s %d %s %s %s" % (_hex(ours), frame.size, _field(frame.msg_id), _field(frame.kind),
                               _hex(frame.payload))


def main() -> int:
    """Reads "start GENERIC HIP PHONECTRL WIFI" (the next sequence number of each counter) and
    then one case a line from standard input; writes one answer a line."""
    first = sys.stdin.readline().split()
    if len(first) != 5 or first[0] != "start":
        print("expected: start GENERIC HIP PHONECTRL WIFI", file=sys.stderr)
        return 2
    counters = Counters(*(int(value) for value in first[1:]))
    for line in sys.stdin:
        if line.strip():
            print(answer(line, counters))
    return 0


if __name__ == "__main__":
    sys.exit(main())
