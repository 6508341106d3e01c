"""pagedesc.py - reads a page description (the test-side page writer's text form) into records.

Only what the picture checks need: records of the first set with their fields, strings decoded
to bytes. Numbers and KEY=VAL as the page writer takes them; the record kinds' positional fields
as tests/support/pagewriter.h lists them.
"""
import re

TOKEN = re.compile(r'"(?:[^"\\]|\\.)*"|[^\s"#]+(?:"(?:[^"\\]|\\.)*")?|#.*')
POSITIONAL = {
    "wire": ["x1", "y1", "x2", "y2"],
    "arc": ["x", "y", "radius", "start", "stop"],
    "comp": ["x", "y", "name"],
    "note": ["x", "y", "text"],
    "prop": ["name", "value"],
    "dot": ["x", "y", "name"],
}


def unquote(token):
    """A quoted string's bytes, escapes decoded."""
    body, out, i = token[1:-1], bytearray(), 0
    simple = {"\\": 92, '"': 34, "n": 10, "r": 13, "t": 9, "0": 0}
    while i < len(body):
        c = body[i]
        if c == "\\":
            e = body[i + 1]
            if e == "x":
                out.append(int(body[i + 2:i + 4], 16))
                i += 4
                continue
            out.append(simple[e])
            i += 2
            continue
        out.extend(c.encode("latin-1"))
        i += 1
    return bytes(out)


def value(token):
    if token.startswith('"'):
        return unquote(token)
    return int(token, 0)


def parse(text):
    records = []
    for line in text.splitlines():
        tokens = [t for t in TOKEN.findall(line) if not t.startswith("#")]
        if not tokens or tokens[0] not in POSITIONAL:
            continue
        kind, fields, rest = tokens[0], {}, tokens[1:]
        names = POSITIONAL[kind]
        for name, token in zip(names, rest):
            if "=" in token and not token.startswith('"'):
                break
            fields[name] = value(token)
        for token in rest[len(fields):]:
            if token == "second":
                fields["second"] = True
                continue
            key, _, val = token.partition("=")
            key = key.lower()
            if key == "just":
                key = "justification"
            if key == "pins":
                fields["pins"] = [tuple(int(n) for n in p.split(","))
                                  for p in re.findall(r"\(([^)]*)\)", val) if p]
            elif key == "at":
                numbers = [int(n) for n in val.split(",")]
                fields.update(zip(["x1", "y1", "x2", "y2"], numbers))
            else:
                fields[key] = value(val)
        fields["kind"] = kind
        if not fields.get("second"):
            records.append(fields)
    return records


def shown(prop):
    """The text the picture shows for a property, None when hidden (the documented rule)."""
    nvvv = prop.get("nvvv", 0)
    if nvvv in (0, 512, 1024):
        return None
    name, val = prop["name"].strip(b'"'), prop["value"].strip(b'"')
    if nvvv == 256 and name.upper() != b"SIG_NAME":
        return name + b"=" + val
    return val


def text(b):
    return b.decode("latin-1")
