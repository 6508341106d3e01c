"""The module's results equal the tool's (records, dump, svg, html); errors, paths, threads."""

import concurrent.futures
import gc
import json
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import zpb
from conftest import SAMPLES, comparable


@pytest.mark.parametrize("function,command,options", [
    (zpb.dump, ["dump"], {}),
    (zpb.svg, ["svg"], {}),
    (zpb.svg, ["svg", "--black-and-white"], {"black_and_white": True}),
    (zpb.html, ["html", "-o", "-"], {}),
])
def test_equals_the_tool(function, command, options, tool, all_pages):
    for page in all_pages:
        name = "x." + command[0]
        expected = comparable(name, tool(*command, page).stdout)
        assert comparable(name, function(page, **options)) == expected, page


def same_json(a, b):
    """Equal as JSON documents, types and member order included (1 is not 1.0 nor True)."""
    return json.dumps(a) == json.dumps(b)


def tool_lines(tool, *args):
    done = tool(*args, check=False)
    return [json.loads(line) for line in done.stdout.decode().splitlines()], done


def test_documents_equal_the_tools(tool, all_pages, tmp_path):
    broken = tmp_path / "cut.zpb"
    broken.write_bytes(SAMPLES[1].read_bytes()[:200])
    for page in all_pages:
        expected, _ = tool_lines(tool, "records", page)
        assert same_json(list(zpb.records(page)), expected), page
        expected = json.loads(tool("json", page).stdout)
        assert same_json(zpb.read(page), expected), page
    for page in all_pages + [broken]:
        for options, translate in [(["--translate"], True), ([], False)]:
            done = tool("check", *options, "--format", "json", page, check=False)
            expected = json.loads(done.stdout)["pages"][0]
            assert same_json(zpb.report(page, translate=translate), expected), page


@pytest.mark.parametrize("order", ["little", "big"])
def test_documents_of_a_large_page_equal_the_tools(order, tool, mkpage, tmp_path):
    # Enough components that the sink's shared texts, ints and keys are evicted and found
    # again many times over.
    from pages import make_page, random_description

    page = make_page(mkpage, random_description(23, 3000), str(tmp_path / "large.zpb"), order)
    expected = json.loads(tool("json", page).stdout)
    assert same_json(zpb.read(page), expected)
    assert same_json(zpb.read(page), expected)  # a second sink, the keys already interned


def test_the_sink_copies_any_value():
    # Keys handed from a buffer that is reused for every key (not the writers' literals), texts
    # and keys that differ in one byte only, at each length the sink compares words of, and
    # more distinct ints and texts than it keeps.
    import random

    from zpb import _zpb

    rnd = random.Random(5)
    alphabet = "ab\u00e9\u20ac\udcff"
    texts = ["".join(rnd.choice(alphabet) for _ in range(n)) for n in range(0, 24)
             for _ in range(12)]
    keys = [t for t in texts if "\udcff" not in t]
    value = {
        "texts": texts,
        "ints": [rnd.choice([rnd.randrange(-300, 300), rnd.randrange(-2**62, 2**62)])
                 for _ in range(5000)],
        # Keys are UTF-8 (a lone surrogate is not).
        "keyed": [{t: i for i, t in enumerate(rnd.sample(keys, 8))} for _ in range(300)],
        "mixed": [None, True, False, 0.5, -0.0, [], {}, [[[]]], {"": {"": [1, "x"]}}],
    }
    for _ in range(2):
        assert same_json(_zpb._rebuilt(value), value)


def test_the_benchmarks_floor_makes_the_same_document(all_pages):
    # bench/python/bench_module.py's floor row is worth its figure only for the very document.
    from zpb import _zpb

    for page in all_pages:
        expected = json.dumps(zpb.read(page))
        for presized in (False, True):
            assert json.dumps(_zpb._bench_floor_document(page, presized)) == expected, page


ARENAS_CHECK = """
import json, sys, zpb
# Documents made and dropped in turn reuse the arenas kept from the ones before; every one
# must still be the first, while some of them are kept alive.
first, kept = json.dumps(zpb.read(sys.argv[1])), []
for n in range(18):
    document = zpb.read(sys.argv[1])
    assert json.dumps(document) == first, n
    if n % 3 == 0:
        kept.append(document)
assert all(json.dumps(d) == first for d in kept)
"""


@pytest.mark.parametrize("arenas", ["0", "2", "64"])
def test_documents_made_in_kept_arenas_stay_whole(arenas, tmp_path, mkpage):
    from pages import make_page, random_description

    page = make_page(mkpage, random_description(11, 2000), str(tmp_path / "big.zpb"))
    env = dict(os.environ, ZPB_PYTHON_ARENAS=arenas)
    subprocess.run([sys.executable, "-c", ARENAS_CHECK, page], env=env, check=True)


def test_records_of_a_broken_page_then_its_error(tmp_path, tool):
    broken = tmp_path / "cut.zpb"
    broken.write_bytes(SAMPLES[0].read_bytes()[:300])
    expected, done = tool_lines(tool, "records", broken)
    assert done.returncode == 1 and len(expected) > 2
    got = []
    with pytest.raises(zpb.PageError) as caught:
        for line in zpb.records(broken):
            got.append(line)
    assert same_json(got, expected)
    assert got[0]["failure"] is not None
    assert caught.value.message == "premature end of file"
    # A file that is not there fails at the call, not at the first record.
    with pytest.raises(FileNotFoundError):
        zpb.records(tmp_path / "missing.zpb")


class PathLikePage:
    def __init__(self, path):
        self.path = path

    def __fspath__(self):
        return self.path


def test_paths_of_every_kind(tmp_path, tool):
    sample = str(SAMPLES[0])
    expected = tool("dump", sample).stdout
    odd = tmp_path / "sch\u00e9ma page.zpb"  # a space and a non-ASCII name
    shutil.copy(sample, odd)
    undecodable = os.fsencode(str(tmp_path)) + b"/p\xff.zpb"  # not UTF-8
    shutil.copy(sample, undecodable)
    for path in [sample, pathlib.Path(sample), os.fsencode(sample), PathLikePage(sample),
                 str(odd), odd, undecodable, os.fsdecode(undecodable)]:
        assert zpb.dump(path) == expected, path
    for wrong in [None, 3, ["a.zpb"]]:
        with pytest.raises(TypeError):
            zpb.dump(wrong)


def test_broken_page_raises_the_readers_line(tmp_path, tool, capfd):
    broken = tmp_path / "broken.zpb"
    broken.write_bytes(SAMPLES[0].read_bytes()[:300])
    line = tool("dump", broken, check=False).stderr.decode().strip()
    capfd.readouterr()
    for function in (zpb.read, zpb.dump, zpb.svg, zpb.html, lambda p: list(zpb.records(p))):
        with pytest.raises(zpb.PageError) as caught:
            function(broken)
        assert caught.value.path == str(broken)
        assert caught.value.message == "premature end of file"
    assert str(caught.value) == line  # the tool's line, "PATH: premature end of file"
    # The reader's line is raised, not printed.
    assert capfd.readouterr().err == ""


def test_empty_and_non_page_files(tmp_path):
    empty = tmp_path / "empty.zpb"
    empty.write_bytes(b"")
    text = tmp_path / "text.zpb"
    text.write_bytes(b"not a page at all\n")
    for page in (empty, text):
        with pytest.raises(zpb.PageError) as caught:
            zpb.dump(page)
        assert caught.value.message
        assert isinstance(caught.value, Exception) and not isinstance(caught.value, OSError)


def test_system_failures_are_oserrors(tmp_path):
    for function in (zpb.read, zpb.report, zpb.records, zpb.dump, zpb.svg, zpb.html):
        with pytest.raises(FileNotFoundError) as caught:
            function(tmp_path / "missing.zpb")
        assert caught.value.filename == str(tmp_path / "missing.zpb")
    with pytest.raises(IsADirectoryError):
        zpb.dump(tmp_path)
    if os.geteuid() != 0:
        locked = tmp_path / "locked.zpb"
        shutil.copy(SAMPLES[0], locked)
        locked.chmod(0)
        with pytest.raises(PermissionError):
            zpb.dump(locked)


def records(path):
    return json.dumps(list(zpb.records(path)))


def read(path):
    return json.dumps(zpb.read(path))


def test_threads_in_parallel_give_the_serial_results(all_pages):
    assert gc.isenabled()
    work = [(f, p) for p in all_pages for f in (read, zpb.report, zpb.dump, zpb.svg, zpb.html, records)] * 4
    serial = [f(p) for f, p in work]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        parallel = list(pool.map(lambda item: item[0](item[1]), work))
    assert [comparable(f.__name__ + "." + f.__name__, r) for (f, _), r in zip(work, parallel)] == [
        comparable(f.__name__ + "." + f.__name__, r) for (f, _), r in zip(work, serial)]
    # The sinks pause the garbage collector while they build; it runs again once all are done,
    # and a collector the caller turned off stays off.
    assert gc.isenabled()
    gc.disable()
    try:
        zpb.read(all_pages[0])
        assert not gc.isenabled()
    finally:
        gc.enable()


ENCODING_CHECK = """
import json, sys, zpb
zpb.set_text_encoding(sys.argv[1])
sys.stdout.write(json.dumps([zpb.read(sys.argv[2]), zpb.svg(sys.argv[2])]))
"""


@pytest.mark.parametrize("encoding", ["latin1", "cp1252", "utf8"])
def test_text_encodings_as_the_tools(encoding, tmp_path, tool, mkpage):
    from pages import make_page

    # A note in bytes that the three encodings read differently: 0x80, and UTF-8's "é".
    page = make_page(mkpage, 'comp 0 0 "R" version=1\nprop "PATH" "I1" at=0,0 nvvv=1024\n'
                     'note 10 10 "A\\x80 caf\\xc3\\xa9" size=10\n', str(tmp_path / "enc.zpb"))
    # In a child: the encoding is the process's.
    done = subprocess.run([sys.executable, "-c", ENCODING_CHECK, encoding, page],
                          capture_output=True, check=True)
    read, svg = json.loads(done.stdout)
    assert same_json(read, json.loads(tool("json", "--encoding", encoding, page).stdout))
    assert svg.encode() == tool("svg", "--encoding", encoding, page).stdout
    with pytest.raises(ValueError):
        zpb.set_text_encoding("ebcdic")
