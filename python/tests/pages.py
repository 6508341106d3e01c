"""Test pages: random page descriptions, made into page files by zpbmkpage."""

from __future__ import annotations

import os
import random
import subprocess
from typing import List


def _text(rnd: random.Random, n: int) -> bytes:
    # Mostly letters, sometimes a Latin-1 letter, a quote or a control byte.
    pool = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-. " + bytes(
        [0xE9, 0xFC, 0x22, 0x5C, 0x01, 0xB0])
    return bytes(rnd.choice(pool) for _ in range(n))


def _quoted(data: bytes) -> str:
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\x{b:02x}")
    out.append('"')
    return "".join(out)


def random_description(seed: int, components: int = 12) -> str:
    """A page of `components` named components with body and pin properties, wires with
    signal names, notes, arcs and dots; now and then a record of the second set."""
    rnd = random.Random(seed)
    lines = [f"# random page, seed {seed}", 'comp 0 0 "FRAME" version=1',
             'prop "COMMENT_BODY" "TRUE" at=0,0 nvvv=1024']
    for i in range(components):
        x, y = rnd.randrange(-3000, 3000, 10), rnd.randrange(-3000, 3000, 10)
        name = _quoted(rnd.choice([b"RES", b"CAP", b"IND", b"OPAMP", _text(rnd, 6)]))
        pins = "".join(f"({rnd.randrange(-50, 51, 10)},{rnd.randrange(-50, 51, 10)})"
                       for _ in range(rnd.randrange(0, 4)))
        lines.append(f"comp {x} {y} {name} version={rnd.randrange(1, 5)} pins={pins or '()'}")
        lines.append(f'prop "PATH" {_quoted(b"I" + str(i).encode())} at={x},{y} nvvv=1024')
        for _ in range(rnd.randrange(0, 3)):
            lines.append(f"prop {_quoted(_text(rnd, rnd.randrange(1, 8)))} "
                         f"{_quoted(_text(rnd, rnd.randrange(0, 12)))} at={x},{y} "
                         f"nvvv={rnd.choice([0, 1, 1024, 1025])}")
        if rnd.random() < 0.3:
            lines.append(f'prop "PINTYPE" "ANALOG" owner=256 at={x},{y},0,-50 nvvv=0')
        x2, y2 = x + rnd.randrange(-200, 200, 10), y + rnd.randrange(-200, 200, 10)
        lines.append(f"wire {x} {y} {x2} {y2} pattern={rnd.choice([-1, 0, 1])}")
        if rnd.random() < 0.7:
            lines.append(f"prop \"SIG_NAME\" {_quoted(b'N' + str(i).encode())} owner=1 "
                         f"at={x},{y},{x2},{y2} nvvv=256")
        if rnd.random() < 0.3:
            lines.append(f"note {x} {y} {_quoted(_text(rnd, rnd.randrange(0, 20)))} "
                         f"size={rnd.randrange(5, 30)} angle={rnd.choice([0, 90])} "
                         f"just={rnd.randrange(0, 3)}")
        if rnd.random() < 0.2:
            lines.append(f"arc {x} {y} {rnd.randrange(1, 100)} {rnd.randrange(0, 360)} "
                         f"{rnd.randrange(0, 360)} color={rnd.randrange(0, 8)}")
        if rnd.random() < 0.2:
            lines.append(f"dot {x} {y} {_quoted(_text(rnd, 3))}")
        if rnd.random() < 0.05:
            lines.append(f"wire {x} {y} {x} {y2} second")
    return "\n".join(lines) + "\n"


def make_page(mkpage: str, description: str, path: str, order: str = "little") -> str:
    """Writes the page of `description` to `path` in the given byte order; returns path."""
    text_path = os.fspath(path) + ".txt"
    with open(text_path, "w", encoding="latin-1") as f:
        f.write(description)
    subprocess.run([mkpage, text_path, os.fspath(path), "--order", order], check=True)
    os.unlink(text_path)
    return path


def make_pages(mkpage: str, folder: str, count: int, components: int = 12,
               seed: int = 1) -> List[str]:
    """`count` random pages in `folder`, half of them big-endian; their paths in order."""
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i in range(count):
        path = os.path.join(folder, f"page{i:04d}.zpb")
        make_page(mkpage, random_description(seed * 100003 + i, components), path,
                  "big" if i % 2 else "little")
        paths.append(path)
    return paths
