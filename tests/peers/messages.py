#!/usr/bin/env python3
"""The bodies of the transmitter-receiver control messages as a peer of the boxes writes and
reads them: the JSON objects and the binary records of every message id.

Written from the message tables alone (keys, parse defaults, reply templates, offsets), as a
receiver or an older transmitter would be. JSON bodies are Python's json with sorted keys and
compact separators; binary records are struct layouts over fixed offsets, little-endian, texts
NUL-padded within their field.

Run as a program it answers one case a line on standard input (see answer()).
"""

import copy
import json
import struct
import sys

# ---- JSON ------------------------------------------------------------------------------------

MAC = "001A2B3C4D5E"
ADDR = "192.168.218.101"

# What the transmitter takes for an absent key of a receiver's request. None: the key has no
# default (not read by the transmitter); a body built here must then be given it.
REQUEST_DEFAULTS = {
    "login-req": {"productType": 58, "deviceIP": ADDR, "deviceMAC": MAC,
                  "enableSendStreamBy2_4G": 1, "streamType": 1, "groupId": 1,
                  "isUHD60Compatible": 1},
    "keepalive-req": {"productType": 58, "wifiSignal2_4": 0, "wifiSignal_5": 0, "channel": 0,
                      "devMac": MAC, "streamType": None, "u8StreamStatus": 0,
                      "isUHD60Compatible": 1},
    "stream-req": {"groupId": 0, "ipAddr": ADDR, "port": 40004, "devMac": MAC, "streamType": 1,
                   "productType": None, "isUHD60Compatible": 0},
    "setchannel-req": {"channel": 0, "productType": None},
    "version-rsp": {"productIDV1": 0, "rxSoftVersion": "V1.0.0.0", "rxHardVersion": "V1.0.0.0"},
    "devno": {"u8DevNo": 0},
}

# The transmitter's reply templates: every answer starts from these and overwrites what it
# fills. No template carries a pass phrase.
TEMPLATES = {
    "login-rsp": {"replyStatus": 1, "productType": 58, "deviceMAC": MAC, "deviceIP": ADDR,
                  "deviceNum": 1, "streamType": 0},
    "keepalive-rsp": {
        "vidSrcStatus": 0, "viMode": 15, "colorSpace": 0, "quantizationRange": 0, "mcs": 0,
        "groupId": 0, "channel": 0, "autoChangeChnStatus": 0,
        "channelInfo": {"country": "CN", "channelNum": 13,
                        "channelList": list(range(1, 14)) + [0] * 11},
        "sceneMode": 1, "clearLastFrame": 0,
        "transInfo": {"transMode": 0, "devMac": MAC, "ssid": "", "passwd": ""},
        "bindSwitch": 0, "productType": 58, "streamType": 1, "u8Interlaced": 0, "u8DevNo": 0,
        "u8CamStat": 0, "u8TxFocusEnable": 0},
    "stream-rsp": {"reqStatus": 0, "devNo": 1, "devMac": MAC, "streamType": 0,
                   "productType": 58},
}

# What the transmitter keeps of a request's texts (its binary field widths).
TEXT_WIDTHS = {
    "login-req": {"deviceIP": 32, "deviceMAC": 16},
    "keepalive-req": {"devMac": 16},
    "stream-req": {"ipAddr": 16, "devMac": 16},
    "version-rsp": {"rxSoftVersion": 12, "rxHardVersion": 12},
}


def dump_json(obj) -> bytes:
    return json.dumps(obj, sort_keys=True, separators=(",", ":"), ensure_ascii=False).encode()


def merge(base: dict, values: dict) -> dict:
    out = copy.deepcopy(base)
    for key, value in values.items():
        if isinstance(value, dict) and isinstance(out.get(key), dict):
            out[key] = merge(out[key], value)
        else:
            out[key] = value
    return out


def build_json(name: str, values: dict) -> bytes:
    if name in TEMPLATES:
        obj = merge(TEMPLATES[name], values)
    elif name in REQUEST_DEFAULTS:
        obj = merge({k: v for k, v in REQUEST_DEFAULTS[name].items() if v is not None}, values)
    else:
        raise ValueError("no JSON body for " + name)
    for key, value in obj.items():
        if value is None:
            raise ValueError("%s needs a value for %s" % (name, key))
    return dump_json(obj)


def read_json(name: str, body: bytes) -> dict:
    """A request as the transmitter takes it (defaults for absent keys, texts kept to their
    width); an answer as it came."""
    obj = json.loads(body.decode())
    if not isinstance(obj, dict):
        raise ValueError("a body is one JSON object")
    if name not in REQUEST_DEFAULTS:
        return obj
    out = {}
    for key, default in REQUEST_DEFAULTS[name].items():
        if key in obj:
            out[key] = obj[key]
        elif default is not None:
            out[key] = default
    for key, width in TEXT_WIDTHS.get(name, {}).items():
        out[key] = out[key][:width]
    return out


# ---- binary ----------------------------------------------------------------------------------

# The channel list record: country text (4), count (u32), 28 channels (u32).
CHNLIST = "chnList"
CHNLIST_SIZE = 120

# Each record: its size and its named fields (name, offset, struct code or text width).
# "Ns" is a text of N bytes, "hex24" 24 raw bytes given as hex, CHNLIST the channel list.
RECORDS = {
    "login": (203, [
        ("status", 0, "B"), ("productType", 1, "B"), ("devNo", 2, "B"),
        ("deviceIP", 3, "32s"), ("deviceMAC", 35, "16s"), ("serial", 51, "8s"),
        ("vidSrcStatus", 59, "I"), ("viMode", 63, "I"), (CHNLIST, 67, CHNLIST),
        ("enableSendStreamBy2_4G", 171, "B"), ("groupId", 172, "b")]),
    "keepalive": (266, [
        ("vidSrcStatus", 0, "I"), ("channel", 4, "I"), ("sceneMode", 8, "I"),
        ("clearLastFrame", 12, "B"), ("viMode", 13, "I"), ("mcs", 17, "I"), ("groupId", 21, "b"),
        (CHNLIST, 22, CHNLIST), ("wifiSignal2_4", 178, "i"), ("wifiSignal_5", 182, "i"),
        ("transMode", 194, "I"), ("devMac", 198, "16s"), ("ssid", 214, "12s"),
        ("passwd", 226, "16s"), ("colorSpace", 242, "B"), ("quantizationRange", 243, "B"),
        ("autoChangeChnStatus", 244, "B"), ("productType", 246, "B"), ("bindSwitch", 247, "B"),
        ("deviceType", 248, "B")]),
    "stream": (90, [
        ("status", 0, "B"), ("groupId", 1, "b"), ("sinkKind", 2, "I"), ("devNo", 6, "I"),
        ("ipAddr", 10, "16s"), ("port", 26, "H"), ("ipAddr24G", 28, "16s"), ("port24G", 44, "H"),
        ("devMac", 46, "16s"), ("ssid", 62, "12s"), ("passwd", 74, "16s")]),
    "setchannel": (37, [("channel", 1, "I")]),
    "channel": (4, [("channel", 0, "I")]),
    "version": (25, [("productIDV1", 0, "B"), ("rxSoftVersion", 1, "12s"),
                     ("rxHardVersion", 13, "12s")]),
    "version-req": (40, [("word0", 0, "I"), ("word1", 4, "I")]),
    "transmode": (48, [("transMode", 0, "i"), ("devMac", 4, "16s"), ("ssid", 20, "12s"),
                       ("passwd", 32, "16s")]),
    "trigger": (26, [("source", 0, "B"), ("trigger", 1, "B"), ("infoframe", 2, "hex24")]),
}

# The binary record of each message name.
BINARY_OF = {
    "login-req": "login", "login-rsp": "login", "keepalive-req": "keepalive",
    "keepalive-rsp": "keepalive", "stream-req": "stream", "stream-rsp": "stream",
    "setchannel-req": "setchannel", "channel-req": "channel", "version-rsp": "version",
    "version-req": "version-req", "transmode": "transmode", "trigger": "trigger",
}


def _text_bytes(text: str, width: int) -> bytes:
    data = text.encode("latin-1")[:width]
    return data + bytes(width - len(data))


def _text_of(data: bytes) -> str:
    return data.split(b"\0", 1)[0].decode("latin-1")


def build_binary(name: str, values: dict) -> bytes:
    size, fields = RECORDS[BINARY_OF[name]]
    record = bytearray(size)
    known = {field[0] for field in fields}
    for key in values:
        if key not in known:
            raise ValueError("%s has no field %s" % (name, key))
    for key, offset, code in fields:
        if key not in values:
            continue
        value = values[key]
        if code == CHNLIST:
            channels = list(value["channelList"]) + [0] * 28
            data = (_text_bytes(value["country"], 4) + struct.pack("<I", value["channelNum"])
                    + struct.pack("<28I", *channels[:28]))
        elif code == "hex24":
            data = bytes.fromhex(value)
            if len(data) != 24:
                raise ValueError("an infoframe is 24 bytes")
        elif code.endswith("s"):
            data = _text_bytes(value, int(code[:-1]))
        else:
            data = struct.pack("<" + code, value)
        record[offset:offset + len(data)] = data
    return bytes(record)


def read_binary(name: str, body: bytes) -> dict:
    """Every field of the record; a short body counts as zero-padded, a long one is read to the
    record's size."""
    size, fields = RECORDS[BINARY_OF[name]]
    record = (body + bytes(size))[:size]
    out = {}
    for key, offset, code in fields:
        if code == CHNLIST:
            country = _text_of(record[offset:offset + 4])
            (count,) = struct.unpack_from("<I", record, offset + 4)
            channels = list(struct.unpack_from("<28I", record, offset + 8))
            out[key] = {"country": country, "channelNum": count, "channelList": channels}
        elif code == "hex24":
            out[key] = record[offset:offset + 24].hex()
        elif code.endswith("s"):
            out[key] = _text_of(record[offset:offset + int(code[:-1])])
        else:
            (out[key],) = struct.unpack_from("<" + code, record, offset)
    return out


# ---- the comparison with the firmware --------------------------------------------------------

def answer(line: str) -> str:
    """One case a line:
      build NAME json|binary VALUES   -> the body (hex) of the message with these values; JSON
                                         answers start from the template, requests from the
                                         defaults
      read NAME json|binary BODY      -> the values (compact sorted JSON) read from a body (hex)
    An error gives "error TEXT"."""
    op, name, form, rest = line.split(" ", 3)
    rest = rest.strip()
    try:
        if op == "build":
            values = json.loads(rest)
            body = build_json(name, values) if form == "json" else build_binary(name, values)
            return body.hex() if body else "-"
        if op == "read":
            body = b"" if rest == "-" else bytes.fromhex(rest)
            values = read_json(name, body) if form == "json" else read_binary(name, body)
            return dump_json(values).decode()
    except (ValueError, KeyError, struct.error) as error:
        return "error %s" % error
    return "error no operation " + op


def main() -> int:
    for line in sys.stdin:
        if line.strip():
            print(answer(line))
    return 0


if __name__ == "__main__":
    sys.exit(main())
