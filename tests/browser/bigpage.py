"""bigpage.py - the description of a large page: resistors on a grid, each with its PATH,
REFDES and VALUE, wired in rows, every tenth wire named, a dot at every wire join."""


# The origin keeps every position off the page's axes: no wire end falls on a raw pin pair.
def description(components, columns=320, pitch=200, origin=-31990):
    lines = []
    for k in range(components):
        x, y = origin + (k % columns) * pitch, origin + (k // columns) * pitch
        lines.append('comp %d %d "RES" version=2 pins=(-50,0)(50,0)' % (x, y))
        lines.append('prop "PATH" "I%d" at=%d,%d nvvv=1024' % (k, x, y))
        lines.append('prop "REFDES" "R%d" at=%d,%d nvvv=1025' % (k, x, y))
        lines.append('prop "VALUE" "%dK" at=%d,%d nvvv=1' % (k % 97 + 1, x, y))
        if k % columns != columns - 1:
            lines.append("wire %d %d %d %d pattern=-1" % (x + 50, y, x + pitch - 50, y))
            if k % 10 == 0:
                lines.append('prop "SIG_NAME" "N%d" owner=1 at=%d,%d,%d,%d nvvv=256'
                             % (k, x + 50, y, x + pitch - 50, y))
    return ("\n".join(lines) + "\n").encode()
