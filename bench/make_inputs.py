#!/usr/bin/env python3
"""Writes the benchmark inputs into a folder, the same bytes on every run."""
import random
import sys

MIB = 1 << 20


def text_lines(rng, count):
    words = ["check", "file", "line", "byte", "carriage", "return", "feed", "text", "data",
             "record", "value", "position", "report", "fixed", "copy", "input", "output"]
    lines = []
    for _ in range(count):
        n = rng.randint(4, 14)
        lines.append(" ".join(rng.choice(words) for _ in range(n)).encode())
    return lines


def write_lines(path, size, pool, rng):
    with open(path, "wb") as out:
        written = 0
        while written < size:
            chunk = b"".join(rng.choice(pool) for _ in range(4096))
            chunk = chunk[: size - written]
            out.write(chunk)
            written += len(chunk)


def write_clean(path, size, rng):
    write_lines(path, size, [line + b"\r\n" for line in text_lines(rng, 2000)], rng)


def write_unix(path, size, rng):
    # Unix line ends: every line's LF is reported.
    write_lines(path, size, [line + b"\n" for line in text_lines(rng, 2000)], rng)


def write_mixed(path, size, rng):
    # CR LF lines, one in about 330 with a fault: a tab, a bare LF line end or a lone CR, one
    # in 1000 lines each (some 13,000 reports in all). No NUL.
    pool = []
    for line in text_lines(rng, 20000):
        kind = rng.randrange(1000)
        if kind == 0:
            line = line.replace(b" ", b"\t", 1) + b"\r\n"
        elif kind == 1:
            line = line + b"\n"
        elif kind == 2:
            line = line.replace(b" ", b"\r", 1) + b"\r\n"
        else:
            line = line + b"\r\n"
        pool.append(line)
    write_lines(path, size, pool, rng)


def write_dense(path, size, rng):
    # A fault every few bytes: control bytes, bare LFs, lone CRs and bytes above 127.
    faults = [0, 1, 7, 9, 10, 27, 127, 200, 255]
    data = bytearray()
    while len(data) < size:
        data += b"ab"
        data.append(rng.choice(faults))
        if rng.randrange(8) == 0:
            data += b"\rx"
    with open(path, "wb") as out:
        out.write(bytes(data[:size]))


def main():
    folder = sys.argv[1]
    rng = random.Random(20261222)
    write_clean(f"{folder}/clean.txt", 256 * MIB, rng)
    write_clean(f"{folder}/small.txt", 1 * MIB, rng)
    write_mixed(f"{folder}/mixed.txt", 256 * MIB, rng)
    write_dense(f"{folder}/dense.txt", 8 * MIB, rng)
    write_unix(f"{folder}/unix.txt", 64 * MIB, rng)


if __name__ == "__main__":
    main()
