"""zpb.dask.convert on a LocalCluster of worker processes: the tool's outputs, byte for byte,
also when a worker is killed in the middle of the run."""

import concurrent.futures
import os
import shutil
import signal
import time

import pytest

import zpb.dask
from conftest import comparable
from pages import make_pages

distributed = pytest.importorskip("distributed")

FORMATS = ["json", "records", "svg", "html", "dump"]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as c:
        with distributed.Client(c) as client:
            yield client


@pytest.fixture(scope="module")
def archive(tmp_path_factory, mkpage):
    """520 pages in a tree: five folders (one with a space and a non-ASCII name, one nested),
    and a broken page."""
    root = tmp_path_factory.mktemp("archive")
    folders = ["a", "b c", "d\u00e9", "e/f", "g"]
    for n, folder in enumerate(folders):
        make_pages(mkpage, str(root / folder), 104, components=10, seed=n + 1)
    (root / "e" / "broken.zpb").write_bytes((root / "a" / "page0000.zpb").read_bytes()[:100])
    return root


def tree(folder):
    """Every file below folder by relative path, with its bytes."""
    found = {}
    for where, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(where, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = comparable(name, f.read())
    return found


def tool_convert(tool, sources, out, formats):
    done = tool("convert", *sources, "-o", out, "--to", ",".join(formats), "-j", "4",
                check=False)
    assert done.returncode in (0, 1), done.stderr
    return tree(out)


def check_report(report, failed):
    pages = [e["path"] for e in report["pages"]]
    assert len(pages) == len(set(pages)), "a page reported twice"
    assert sorted(e["path"] for e in report["pages"] if e["result"] != "converted") == failed


def test_cluster_outputs_equal_the_tools(cluster, archive, tmp_path, tool):
    expected = tool_convert(tool, [archive], tmp_path / "tool", FORMATS)
    out = tmp_path / "out"
    report = zpb.dask.convert(archive, out, FORMATS, client=cluster, batch_size=25)
    check_report(report, [str(archive / "e" / "broken.zpb")])
    assert tree(out) == expected  # every output and report.json, byte for byte
    assert report["summary"]["pages"] == 521
    # The same run again replaces every output with the same bytes.
    again = zpb.dask.convert(str(archive), out, FORMATS, client=cluster, batch_size=7)
    assert again == report
    assert tree(out) == expected


def test_a_killed_worker_leaves_every_output_whole_and_none_twice(cluster, tmp_path, mkpage,
                                                                   tool):
    root = tmp_path / "big"
    make_pages(mkpage, str(root), 48, components=1500, seed=7)
    formats = ["json", "svg", "dump"]
    expected = tool_convert(tool, [root], tmp_path / "tool", formats)
    out = tmp_path / "out"
    out.mkdir()
    # What a writer killed before its rename leaves behind: removed by the run.
    stale = out / ".page0001.json.zpbtmp-Ab12Cd"
    stale.write_bytes(b'{"half": ')
    pids = cluster.run(os.getpid)
    with concurrent.futures.ThreadPoolExecutor(1) as runner:
        run = runner.submit(zpb.dask.convert, root, out, formats, client=cluster, batch_size=2)
        deadline = time.monotonic() + 60
        victim = None
        while victim is None and time.monotonic() < deadline and not run.done():
            busy = [w for w, tasks in cluster.processing().items() if tasks]
            if busy and any(name.endswith(".json") for name in os.listdir(out)):
                victim = busy[0]
            else:
                time.sleep(0.01)
        assert victim is not None, "no worker was busy"
        os.kill(pids[victim], signal.SIGKILL)
        report = run.result(timeout=300)
    check_report(report, [])
    assert tree(out) == expected
    assert not stale.exists()


def test_without_a_cluster_and_from_a_glob(tmp_path, mkpage, tool):
    root = tmp_path / "pages"
    make_pages(mkpage, str(root / "x"), 6, seed=3)
    shutil.copy(root / "x" / "page0000.zpb", root / "UPPER.ZPB")
    # A glob stands for what it matches, as the shell would hand it to zpb convert.
    matched = sorted((root / "x").glob("*.zpb"))
    expected = tool_convert(tool, matched, tmp_path / "tool", ["dump", "records"])
    report = zpb.dask.convert(str(root / "x" / "*.zpb"), tmp_path / "out", "dump,records")
    assert tree(tmp_path / "out") == expected
    assert len(report["pages"]) == 6
    # A file and a folder whose pages would write the same outputs: the later one fails.
    sources = [root / "UPPER.ZPB", root / "x", root / "x"]
    expected = tool_convert(tool, sources, tmp_path / "tool2", ["dump"])
    report = zpb.dask.convert(sources, tmp_path / "out2", ["dump"])
    assert [e["result"] for e in report["pages"]] == ["converted"] * 7 + ["failed"] * 6
    assert tree(tmp_path / "out2") == expected
    with pytest.raises(ValueError):
        zpb.dask.convert(str(root), tmp_path / "out3", ["pdf"])
