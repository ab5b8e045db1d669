#!/usr/bin/env python3
"""The far end of a serial line for the Windows serial tests run under Wine.

Makes a pseudo-terminal, points the link that the Wine prefix's COM5 leads to
at it, runs the test program and answers its requests on the line until the
program ends. Requests, each a line the program sends:
  S        the line settings as the pseudo-terminal sees them, e.g.
           "1200 8N1 -rtscts -xonxoff"
  E<n>     followed by n bytes: the same bytes back, each inverted
  F<n>     n bytes 0, 1, 2, ... (modulo 256); once the program's side of the
           line holds them all, the file PATH.filled appears, so a test can
           wait for them without guessing how long the kernel takes
Usage: pty_peer.py --link PATH -- PROGRAM [ARGS...]
"""
import fcntl
import os
import struct
import time
import select
import subprocess
import sys
import termios
import threading

SPEEDS = {
    getattr(termios, "B%d" % baud): baud
    for baud in (300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)
}
SIZES = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}


def line_settings(fd):
    # On Linux a pseudo-terminal's master reports the settings its slave side
    # was given: what the program under test set up.
    iflag, _, cflag, _, ispeed, ospeed, _ = termios.tcgetattr(fd)
    speed = SPEEDS.get(ospeed, -1) if ospeed == ispeed or ispeed == 0 else -1
    parity = "N"
    if cflag & termios.PARENB:
        parity = "O" if cflag & termios.PARODD else "E"
    stop = 2 if cflag & termios.CSTOPB else 1
    rtscts = "+rtscts" if cflag & termios.CRTSCTS else "-rtscts"
    xonxoff = "+xonxoff" if iflag & (termios.IXON | termios.IXOFF) else "-xonxoff"
    return "%d %d%s%d %s %s\n" % (speed, SIZES[cflag & termios.CSIZE], parity, stop, rtscts, xonxoff)


def queued(fd):
    """Bytes waiting to be read at fd."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]


def write_settled(master, slave, data, mark):
    """Writes data and marks when the slave's side can read all of it."""
    before = queued(slave)
    os.write(master, data)
    end = time.monotonic() + 30
    while queued(slave) < before + len(data) and time.monotonic() < end:
        time.sleep(0.001)
    with open(mark, "w") as f:
        f.write("%d\n" % len(data))


def serve(master, slave, mark, done):
    pending = bytearray()
    while not done.is_set():
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            pending += os.read(master, 4096)
        except OSError:
            continue
        while True:
            end = pending.find(b"\n")
            if end < 0:
                break
            request = bytes(pending[:end])
            if request[:1] == b"E":
                count = int(request[1:])
                if len(pending) < end + 1 + count:
                    break
                payload = pending[end + 1:end + 1 + count]
                del pending[:end + 1 + count]
                os.write(master, bytes(b ^ 0xFF for b in payload))
                continue
            del pending[:end + 1]
            if request == b"S":
                os.write(master, line_settings(master).encode())
            elif request[:1] == b"F":
                write_settled(master, slave, bytes(i & 0xFF for i in range(int(request[1:]))), mark)
            # Anything else is noise on the line and is dropped.


def main(argv):
    if len(argv) < 4 or argv[0] != "--link" or argv[2] != "--":
        sys.exit(__doc__)
    link, program = argv[1], argv[3:]
    master, slave = os.openpty()
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.ttyname(slave), link)
    done = threading.Event()
    mark = link + ".filled"
    if os.path.lexists(mark):
        os.unlink(mark)
    server = threading.Thread(target=serve, args=(master, slave, mark, done), daemon=True)
    server.start()
    try:
        # The slave stays open here, so the line survives the program's
        # closing and reopening the port.
        status = subprocess.call(program)
    finally:
        done.set()
        server.join()
        os.unlink(link)
        os.close(slave)
        os.close(master)
    sys.exit(status)


if __name__ == "__main__":
    main(sys.argv[1:])
