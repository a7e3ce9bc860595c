#!/usr/bin/env python3
# The inputs of bench/cores, the same bytes on every run: large single files, and a tree in the
# shape of a real repository (bench/repository-shape.tsv: its paths, sizes and line-end kinds;
# the contents are generated to match).
# Usage: make_cores_inputs.py FOLDER SHAPE
import os
import random
import sys

MiB = 1 << 20
work, shape = sys.argv[1], sys.argv[2]
rng = random.Random(27)
words = [b"check", b"file", b"line", b"byte", b"text", b"data", b"value", b"report", b"a", b"of"]


def line(rng):
    return b" ".join(rng.choice(words) for _ in range(rng.randint(4, 14)))


def block(rng, fault_share, end=b"\r\n"):
    """One MiB of lines, `fault_share` of them with a tab in the middle."""
    out = bytearray()
    while len(out) < MiB:
        text = line(rng)
        if rng.random() < fault_share:
            middle = len(text) // 2
            text = text[:middle] + b"\t" + text[middle + 1:]
        out += text + end
    cut = out.rfind(b"\n", 0, MiB) + 1
    return bytes(out[:cut])


def repeat(path, piece, size):
    with open(path, "wb") as f:
        written = 0
        while written + len(piece) <= size:
            f.write(piece)
            written += len(piece)


repeat(os.path.join(work, "clean1g.txt"), block(rng, 0), 1024 * MiB)
repeat(os.path.join(work, "faults1g.txt"), block(rng, 0.02), 1024 * MiB)

# Valid UTF-8: Cyrillic, CJK and ASCII words mixed on each line, LF line ends.
mixed = ["проверка", "строка", "файл", "текст", "文字", "検査", "行末", "字节", "check", "line", "a"]
text = bytearray()
while len(text) < MiB:
    text += " ".join(rng.choice(mixed) for _ in range(rng.randint(4, 12))).encode() + b"\n"
repeat(os.path.join(work, "utf8.txt"), bytes(text[:text.rfind(b"\n", 0, MiB) + 1]), 256 * MiB)

# The tree: every path of the shape, its contents made to its size and line-end kind.
tree = os.path.join(work, "tree")
links = []
with open(shape, encoding="utf-8") as f:
    for row in f:
        if row.startswith("#") or not row.strip():
            continue
        path, size, kind = row.rstrip("\n").split("\t")
        size = int(size)
        full = os.path.join(tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if kind == "link":
            links.append(full)
            continue
        out = bytearray()
        if kind == "-text":
            out = bytearray(rng.randbytes(size))
            if size:
                out[rng.randrange(min(size, 8000))] = 0
        else:
            while len(out) < size:
                end = {"lf": b"\n", "crlf": b"\r\n", "none": b" "}.get(kind)
                if kind == "mixed":
                    end = b"\r\n" if rng.random() < 0.5 else b"\n"
                out += line(rng) + end
            out = out[:size]
            if kind in ("lf", "crlf") and size:
                end = b"\n" if kind == "lf" else b"\r\n"
                out[-len(end):] = end[-size:]
        with open(full, "wb") as f:
            f.write(bytes(out))
for full in links:
    os.symlink(".", full)
