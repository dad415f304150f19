#!/usr/bin/env python3
"""The SDI input's FPGA on its serial link to the transmitter, played on a pseudo-terminal.

Written from the FPGA's frame table (uart_peer.py builds and reads the frames) and its
input-information message alone: command 1, eight data bytes
  0-1 width BE, 2-3 lines per frame BE, 4 picture-rate code, 5 scan code,
  6 input present (0 none), 7 the camera's record trigger.

Usage: fpga_peer.py BOXPATH COMMANDS

It opens a pseudo-terminal, links its slave side at BOXPATH in the box root ($VX_ROOT), where
the box opens its serial port, and says "linked PATH". It keeps a slave descriptor of its own
open, so the line survives the box closing and opening its port. Then it reads commands, one a
line, from the file COMMANDS (a FIFO a test writes, or a script), and writes one line on
standard output for each thing it does or sees.

A description is "WIDTH:HEIGHT:RATE:SCAN:PRESENT:TRIGGER" in decimal: width, lines per frame,
picture-rate code, scan code, the present byte and the trigger byte. BREAK spoils one field of
a frame: "second" (the second start byte), "s1" or "s2" (the sums).

Commands and what they print:
  info DESC [BREAK]           one input-information frame          -> "sent HEX"
  frame CMD DATA [BREAK]      one frame of any command (CMD hex, DATA hex or "-", N its
                              length)                                -> "sent HEX"
  raw HEX                     the bytes as they stand               -> "sent HEX"
  stream COUNT HZ DESC...     COUNT input-information frames, HZ a second, the descriptions
                              in turn, in the background; "stream" again waits for the one
                              before                                 -> "streamed COUNT"
  pause MS                    MS milliseconds without a frame       -> "paused MS"
  quit                        (the end of COMMANDS too)             -> "bye"
What the box sends is read all the time:
                              each good frame                       -> "box CMD DATA"
                              bytes that are no frame of the box    -> "badbox HEX WHY"
"""

import os
import select
import sys
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands  # noqa: E402
import uart_peer  # noqa: E402

CMD_INPUT_INFO = 0x01
# The box's frame: BB CC 01 03, N BE16, CRC-32, then N bytes.
BOX_START = b"\xbb\xcc"
BOX_HEADER = 10


def _hex(data: bytes) -> str:
    return data.hex() if data else "-"


def _unhex(text: str) -> bytes:
    return b"" if text == "-" else bytes.fromhex(text)


def input_info(desc: str) -> bytes:
    """The eight data bytes of an input-information message from its description."""
    width, height, rate, scan, present, trigger = (int(field) for field in desc.split(":"))
    return bytes([width >> 8 & 0xFF, width & 0xFF, height >> 8 & 0xFF, height & 0xFF,
                  rate & 0xFF, scan & 0xFF, present & 0xFF, trigger & 0xFF])


def info_frame(desc: str, spoil: str = "") -> bytes:
    return uart_peer.fpga_frame(CMD_INPUT_INFO, input_info(desc), spoil)


class BoxReader:
    """Cuts what the box sends into its frames, as they come."""

    def __init__(self, say):
        self.say = say
        self.pending = b""

    def feed(self, data: bytes):
        self.pending += data
        while True:
            start = self.pending.find(BOX_START)
            if start < 0:
                # A last BB may begin the next frame.
                junk = self.pending[:-1] if self.pending.endswith(b"\xbb") else self.pending
                if junk:
                    self.say("badbox", _hex(junk), "start")
                self.pending = self.pending[len(junk):]
                return
            if start > 0:
                self.say("badbox", _hex(self.pending[:start]), "start")
                self.pending = self.pending[start:]
            if len(self.pending) < 6:
                return
            size = BOX_HEADER + int.from_bytes(self.pending[4:6], "big")
            if len(self.pending) < size:
                return
            frame, self.pending = self.pending[:size], self.pending[size:]
            try:
                cmd, data = uart_peer.read_mcu_or_fpga(frame)
            except uart_peer.BadFrame as why:
                self.say("badbox", _hex(frame), why)
                continue
            self.say("box", "%02x" % cmd, _hex(data))


class Fpga:
    def __init__(self, box_path: str):
        self.lock = threading.Lock()  # one line of output, one write to the line, at a time
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.link = os.environ.get("VX_ROOT", "") + box_path
        os.makedirs(os.path.dirname(self.link), exist_ok=True)
        if os.path.lexists(self.link):
            os.unlink(self.link)
        os.symlink(os.ttyname(self.slave), self.link)
        self.running = True
        self.reader = threading.Thread(target=self._read_box, daemon=True)
        self.reader.start()
        self.streamer = None
        self.say("linked", self.link)

    def say(self, *words):
        with self.lock:
            print(" ".join(str(word) for word in words), flush=True)

    def _read_box(self):
        box = BoxReader(self.say)
        while self.running:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if not ready:
                continue
            try:
                data = os.read(self.master, 4096)
            except OSError:
                return
            box.feed(data)

    def _send(self, data: bytes):
        with self.lock:
            view = memoryview(data)
            while view:
                view = view[os.write(self.master, view):]
            print("sent", _hex(data), flush=True)

    def info(self, desc, spoil=""):
        self._send(info_frame(desc, spoil))

    def frame(self, cmd, data, spoil=""):
        self._send(uart_peer.fpga_frame(int(cmd, 16), _unhex(data), spoil))

    def raw(self, data):
        self._send(_unhex(data))

    def stream(self, count, hz, *descs):
        self._wait_stream()
        frames = [info_frame(desc) for desc in descs]
        count, period = int(count), 1.0 / float(hz)

        def run():
            start = time.monotonic()
            for i in range(count):
                delay = start + i * period - time.monotonic()
                if delay > 0:
                    time.sleep(delay)
                data = memoryview(frames[i % len(frames)])
                with self.lock:
                    while data:
                        data = data[os.write(self.master, data):]
            self.say("streamed", count)

        self.streamer = threading.Thread(target=run, daemon=True)
        self.streamer.start()

    def _wait_stream(self):
        if self.streamer is not None:
            self.streamer.join()
            self.streamer = None

    def pause(self, ms):
        time.sleep(int(ms) / 1000.0)
        self.say("paused", ms)

    def close(self):
        self._wait_stream()
        self.running = False
        self.reader.join()
        if os.path.islink(self.link):
            os.unlink(self.link)
        os.close(self.slave)
        os.close(self.master)
        self.say("bye")


def main():
    if len(sys.argv) != 3:
        print("usage: fpga_peer.py BOXPATH COMMANDS", file=sys.stderr)
        return 2
    fpga = Fpga(sys.argv[1])
    commands.run(sys.argv[2], fpga)
    fpga.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
