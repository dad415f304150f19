#!/usr/bin/env python3
"""A peer of the boxes' control sessions: plays a TCP client, a TCP server and a UDP sender,
speaking the control framings of framings.py.

Written from the sessions' description alone, as a receiver or a phone app would be. It reads
commands, one a line, from the file (usually a FIFO) named on its command line, and writes one
line on standard output for each thing it sees. Sockets have names, so that one peer may hold
several, each from its own source address.

Frames are given as descriptions "ID:KIND:PAYLOAD" (PAYLOAD in hex, "-" for none; KIND is the generic
type and is ignored by the other framings); an upgrade description that ends in ":badsum" carries a
wrong checksum.

Commands and what they print:
  connect NAME HOST PORT BIND [RCVBUF]  TCP connection from BIND   -> "connected NAME"
                                         (or "refused NAME")
  listen NAME HOST PORT                 listening socket           -> "listening NAME"
  accept NAME LISTENER [SECONDS]        one connection             -> "accepted NAME HOST PORT"
                                                                      (or "noaccept NAME")
  send NAME FRAMING DESC...             the frames, in one write   -> "sent NAME BYTES"
  raw NAME HEX                          the bytes, in one write    -> "sent NAME BYTES"
  bytewise NAME FRAMING DESC            one byte a write, 20 ms apart -> "sent NAME BYTES"
  recv NAME FRAMING [SECONDS]           one frame                  -> "frame NAME ID KIND PAYLOAD"
                                         ("eof NAME" when closed, "timeout NAME")
  expect_eof NAME [SECONDS]             waits for the end          -> "eof NAME" / "timeout NAME"
  close NAME                                                        -> "closed NAME"
  udp NAME BIND                         UDP socket                 -> "udp NAME PORT"
  sendto NAME HOST PORT FRAMING DESC    one datagram               -> "sent NAME BYTES"
  rawto NAME HOST PORT HEX              one datagram of the bytes  -> "sent NAME BYTES"
  recvfrom NAME FRAMING [SECONDS]       one datagram -> "datagram NAME HOST PORT ID PAYLOAD"
  quit
"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands  # noqa: E402
import framings  # noqa: E402

# What the boxes' session managers put in the tag block and the flag.
TAG = b"1234567" + bytes(5)
FLAG = 1

HEADER = {"generic": framings.GENERIC_HEADER, "hip": framings.HIP_HEADER,
          "phonectrl": framings.PHONECTRL_HEADER, "upgrade": framings.UPGRADE_HEADER,
          "wifi": framings.WIFI_HEADER}

_counters = framings.Counters(0, 0, 0, 0)


def _unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def _hex(data):
    return data.hex() if data else "-"


def frame_of(framing, desc):
    parts = desc.split(":")
    msg_id, kind, payload = int(parts[0], 0), int(parts[1]), _unhex(parts[2])
    frame = framings.pack(_counters, framing, msg_id, kind, FLAG, TAG, payload)
    if framing == "upgrade" and len(parts) > 3 and parts[3] == "badsum":
        frame = frame[:59] + bytes([frame[59] ^ 0xFF]) + frame[60:]
    return frame


class Peer:
    def __init__(self):
        self.sockets = {}
        self.pending = {}  # bytes read from a TCP socket and not yet a frame

    def say(self, *words):
        print(" ".join(str(word) for word in words), flush=True)

    def connect(self, name, host, port, bind, rcvbuf=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, int(rcvbuf))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        sock.bind((bind, 0))
        sock.settimeout(10)
        try:
            sock.connect((host, int(port)))
        except OSError:
            sock.close()
            self.say("refused", name)
            return
        self.sockets[name] = sock
        self.pending[name] = b""
        self.say("connected", name)

    def listen(self, name, host, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((host, int(port)))
        sock.listen(4)
        self.sockets[name] = sock
        self.say("listening", name)

    def accept(self, name, listener, seconds="30"):
        server = self.sockets[listener]
        server.settimeout(float(seconds))
        try:
            sock, (host, port) = server.accept()
        except socket.timeout:
            self.say("noaccept", name)
            return
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.sockets[name] = sock
        self.pending[name] = b""
        self.say("accepted", name, host, port)

    def send(self, name, framing, *descs):
        data = b"".join(frame_of(framing, desc) for desc in descs)
        self.sockets[name].sendall(data)
        self.say("sent", name, _hex(data))

    def raw(self, name, data):
        data = _unhex(data)
        self.sockets[name].sendall(data)
        self.say("sent", name, _hex(data))

    def bytewise(self, name, framing, desc):
        data = frame_of(framing, desc)
        for i in range(len(data)):
            self.sockets[name].sendall(data[i:i + 1])
            time.sleep(0.02)
        self.say("sent", name, _hex(data))

    def recv(self, name, framing, seconds="30"):
        sock = self.sockets[name]
        deadline = time.monotonic() + float(seconds)
        while True:
            try:
                frame = framings.UNPACKERS[framing](self.pending[name])
            except framings.BadFrame:
                self.pending[name] = b""
                frame = None
            if frame is not None:
                self.pending[name] = self.pending[name][frame.size:]
                if frame.msg_id is None:
                    continue
                kind = "-" if frame.kind is None else frame.kind
                self.say("frame", name, frame.msg_id, kind, _hex(frame.payload))
                return
            data = self._receive(name, sock, deadline)
            if data is None:
                return
            self.pending[name] += data

    def expect_eof(self, name, seconds="30"):
        sock = self.sockets[name]
        deadline = time.monotonic() + float(seconds)
        while self._receive(name, sock, deadline) is not None:
            pass

    def _receive(self, name, sock, deadline):
        """The next bytes before the deadline; None, said as "timeout" or "eof", when none."""
        left = deadline - time.monotonic()
        if left <= 0:
            self.say("timeout", name)
            return None
        sock.settimeout(left)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            self.say("timeout", name)
            return None
        except ConnectionError:
            data = b""
        if not data:
            self.say("eof", name)
            return None
        return data

    def close(self, name):
        self.sockets.pop(name).close()
        self.say("closed", name)

    def udp(self, name, bind):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((bind, 0))
        self.sockets[name] = sock
        self.say("udp", name, sock.getsockname()[1])

    def sendto(self, name, host, port, framing, desc):
        data = frame_of(framing, desc)
        self.sockets[name].sendto(data, (host, int(port)))
        self.say("sent", name, _hex(data))

    def rawto(self, name, host, port, data):
        data = _unhex(data)
        self.sockets[name].sendto(data, (host, int(port)))
        self.say("sent", name, _hex(data))

    def recvfrom(self, name, framing, seconds="30"):
        sock = self.sockets[name]
        sock.settimeout(float(seconds))
        try:
            data, (host, port) = sock.recvfrom(65536)
        except socket.timeout:
            self.say("timeout", name)
            return
        try:
            frame = framings.UNPACKERS[framing](data)
        except framings.BadFrame:
            frame = None
        if frame is None or frame.msg_id is None:
            self.say("baddatagram", name, host, port, _hex(data))
            return
        self.say("datagram", name, host, port, frame.msg_id, _hex(frame.payload))


def main():
    if len(sys.argv) != 2:
        print("usage: session_peer.py COMMANDS", file=sys.stderr)
        return 2
    peer = Peer()
    commands.run(sys.argv[1], peer)
    return 0


if __name__ == "__main__":
    sys.exit(main())
