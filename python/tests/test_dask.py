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

FORMATS = ["json", "svg", "html", "dump"]
SUFFIX = {"json": ".json", "svg": ".svg", "html": ".html", "dump": ".dump.txt"}
COMMAND = {"json": ["json"], "svg": ["svg"], "html": ["html", "-o", "-"], "dump": ["dump"]}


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


def expected_outputs(tool, root, formats):
    """What the tool writes for each page, by output path relative to the output folder."""
    expected = {}
    for folder, _, files in os.walk(root):
        for name in files:
            if not name.endswith(".zpb"):
                continue
            page = os.path.join(folder, name)
            stem = os.path.splitext(os.path.relpath(page, root))[0]
            done = [tool(*COMMAND[f], page, check=False) for f in formats]
            if all(d.returncode == 0 for d in done):
                for f, d in zip(formats, done):
                    expected[stem + SUFFIX[f]] = comparable(SUFFIX[f], d.stdout)
    return expected


def outputs_in(folder):
    found = {}
    for where, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(where, name)
            rel = os.path.relpath(path, folder)
            if rel != "report.json":
                with open(path, "rb") as f:
                    found[rel] = comparable(rel, f.read())
    return found


def check_report(report, root, failed):
    pages = sorted(e["page"] for e in report["entries"])
    assert len(pages) == len(set(pages)), "a page reported twice"
    on_disk = sorted(os.path.relpath(os.path.join(w, n), root)
                     for w, _, files in os.walk(root) for n in files if n.endswith(".zpb"))
    assert pages == on_disk
    assert report["pages"] == len(on_disk)
    assert sorted(e["page"] for e in report["entries"] if e["status"] != "ok") == failed


def test_cluster_outputs_equal_the_tools(cluster, archive, tmp_path, tool):
    out = tmp_path / "out"
    report = zpb.dask.convert(str(archive), out, FORMATS, client=cluster, batch_size=25)
    check_report(report, archive, ["e/broken.zpb"])
    assert outputs_in(out) == expected_outputs(tool, archive, FORMATS)
    assert (out / "report.json").is_file()
    # The same run again replaces every output with the same bytes.
    again = zpb.dask.convert(str(archive), out, FORMATS, client=cluster, batch_size=25)
    assert again == report


def test_a_killed_worker_leaves_every_output_whole_and_none_twice(cluster, tmp_path, mkpage,
                                                                   tool):
    root = tmp_path / "big"
    make_pages(mkpage, str(root), 48, components=1500, seed=7)
    out = tmp_path / "out"
    # What a writer killed before its rename leaves behind: removed by the run.
    (out).mkdir()
    stale = out / ".page0001.json.zpbtmp-Ab12Cd"
    stale.write_bytes(b'{"half": ')
    pids = cluster.run(os.getpid)
    with concurrent.futures.ThreadPoolExecutor(1) as runner:
        run = runner.submit(zpb.dask.convert, str(root), out, FORMATS, client=cluster,
                            batch_size=2)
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
    check_report(report, root, [])
    assert outputs_in(out) == expected_outputs(tool, root, FORMATS)
    assert not stale.exists()


def test_without_a_cluster_and_from_a_glob(tmp_path, mkpage, tool):
    root = tmp_path / "pages"
    make_pages(mkpage, str(root / "x"), 6, seed=3)
    shutil.copy(root / "x" / "page0000.zpb", root / "UPPER.ZPB")
    out = tmp_path / "out"
    report = zpb.dask.convert(str(root / "**" / "*.zpb"), out, "dump")
    assert sorted(e["page"] for e in report["entries"]) == ["x/page%04d.zpb" % i for i in range(6)]
    report = zpb.dask.convert([root / "UPPER.ZPB", root / "x"], tmp_path / "out2", ["dump"])
    assert sorted(e["page"] for e in report["entries"]) == sorted(
        ["UPPER.ZPB"] + ["page%04d.zpb" % i for i in range(6)])
    with pytest.raises(ValueError):
        zpb.dask.convert(str(root), out, ["pdf"])
