"""Benchmarks of the Python module (scripts/python-bench.sh runs them).

read: zpb.read of a 10,000-component page against the library's translation of the same page
(zpb._zpb._bench_stage 0); beside it the page JSON's
events built in C++ and discarded (stage 1), the part of read() that is not Python objects; the
document's Python objects alone, made from events kept beforehand and dropped (stage 2), and
by json.loads from the tool's text; and the floor of that part: the same document made from
data decoded beforehand (each container's size, each text's widest character, the values that
repeat), by the fewest interpreter calls, and dropped (stage 4). In one process, medians of
repeated runs; the goal is at most 2x.

dask: zpb.dask.convert of a folder on a LocalCluster of 1 and of 4 worker processes (one
thread each), medians of repeated runs; the goal is at least 3x. The machine may be shared:
the figures are ratios measured in the same run, with the raw medians beside them.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "python", "tests"))

import zpb  # noqa: E402
import zpb.dask  # noqa: E402
from zpb import _zpb  # noqa: E402
from pages import make_page, make_pages, random_description  # noqa: E402


def median_time(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def interleaved(functions, repeats):
    """Medians of wall and CPU time of each function, the functions run in turn in every round
    so that a change of the machine's load falls on all of them alike."""
    wall = {name: [] for name in functions}
    cpu = {name: [] for name in functions}
    for _ in range(repeats):
        for name, function in functions.items():
            start, start_cpu = time.perf_counter(), time.process_time()
            function()
            cpu[name].append(time.process_time() - start_cpu)
            wall[name].append(time.perf_counter() - start)
    return ({n: statistics.median(t) for n, t in wall.items()},
            {n: statistics.median(t) for n, t in cpu.items()})


def bench_read(work, mkpage, tool, components, repeats):
    page = make_page(mkpage, random_description(42, components), os.path.join(work, "big.zpb"))
    zpb.read(page)  # warm: file cache, interned keys
    text = subprocess.run([tool, "json", page], check=True, capture_output=True).stdout \
        if tool else None
    document_alone, floor = [], []
    functions = {
        "translation (floor)": lambda: _zpb._bench_stage(page, 0),
        "page JSON, no output": lambda: _zpb._bench_stage(page, 1),
        "zpb.read": lambda: zpb.read(page),
        "zpb.records": lambda: list(zpb.records(page)),
        # The same document's objects made by the interpreter's own JSON decoder, from text.
        "json.loads of its text": lambda: json.loads(text),
        # read()'s Python part alone: the page JSON's events, kept beforehand, made into the
        # document and dropped; the stage times that part itself.
        "document alone": lambda: document_alone.append(_zpb._bench_stage(page, 2)),
        # The least the interpreter takes for exactly this document (python/src/docfloor.h).
        "floor (document)": lambda: floor.append(_zpb._bench_stage(page, 4)),
    }
    if text is None:
        del functions["json.loads of its text"]
    wall, cpu = interleaved(functions, repeats)
    wall["document alone"] = cpu["document alone"] = statistics.median(document_alone)
    wall["floor (document)"] = cpu["floor (document)"] = statistics.median(floor)
    floor_wall, floor_cpu = wall["translation (floor)"], cpu["translation (floor)"]
    print(f"read: page of {components} components, {os.path.getsize(page)} bytes, "
          f"medians of {repeats} interleaved rounds")
    print(f"  {'stage':22} {'wall ms':>9} {'ratio':>6} {'CPU ms':>9} {'ratio':>6}")
    for name in wall:
        print(f"  {name:22} {wall[name] * 1000:9.1f} {wall[name] / floor_wall:6.2f} "
              f"{cpu[name] * 1000:9.1f} {cpu[name] / floor_cpu:6.2f}")
    read, least = cpu["zpb.read"], cpu["page JSON, no output"] + cpu["floor (document)"]
    print(f"  zpb.read / translation {read / floor_cpu:.2f}; the document's floor / translation "
          f"{cpu['floor (document)'] / floor_cpu:.2f}; document alone / its floor "
          f"{cpu['document alone'] / cpu['floor (document)']:.2f}")
    print(f"  goal: zpb.read at most 2x the translation; this design's least (page JSON, no "
          f"output + the document's floor) {least / floor_cpu:.2f}x; zpb.read over it "
          f"{read / least:.2f}")
    # What the two parts cost more when made together: the writer's walk of the page view with
    # the document's objects made between its reads, and those objects with the view alive.
    print(f"  zpb.read beyond page JSON, no output + document alone: "
          f"{(read - cpu['page JSON, no output'] - cpu['document alone']) * 1000:.1f} ms")
    return cpu["zpb.read"] / floor_cpu


def bench_dask(work, mkpage, pages, components, formats, repeats, tool_path):
    import distributed

    src = os.path.join(work, "pages")
    make_pages(mkpage, src, pages, components=components, seed=5)
    medians = {}
    for workers in (1, 4):
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=40) as cluster:
            with distributed.Client(cluster) as client:
                out = os.path.join(work, f"out{workers}")
                zpb.dask.convert(src, out, formats, client=client)  # warm the workers

                def run():
                    shutil.rmtree(out, ignore_errors=True)
                    zpb.dask.convert(src, out, formats, client=client)

                medians[workers] = median_time(run, repeats)
    # What the machine gives the same work now: zpb convert on 1 and 4 threads.
    tool = {}
    if tool_path:
        for jobs in (1, 4):
            out = os.path.join(work, f"tool{jobs}")

            def run_tool():
                shutil.rmtree(out, ignore_errors=True)
                subprocess.run([tool_path, "convert", src, "-o", out, "--to", ",".join(formats),
                                "-j", str(jobs)], check=True, capture_output=True)

            tool[jobs] = median_time(run_tool, repeats)
    speedup = medians[1] / medians[4]
    print(f"dask: {pages} pages of {components} components to {','.join(formats)}, "
          f"median of {repeats}")
    print(f"  dask, 1 worker      {medians[1]:7.2f} s   {pages / medians[1]:7.0f} pages/s")
    print(f"  dask, 4 workers     {medians[4]:7.2f} s   {pages / medians[4]:7.0f} pages/s   "
          f"{speedup:.2f}x   (goal >= 3x)")
    if tool:
        print(f"  zpb convert -j 1    {tool[1]:7.2f} s   {pages / tool[1]:7.0f} pages/s")
        print(f"  zpb convert -j 4    {tool[4]:7.2f} s   {pages / tool[4]:7.0f} pages/s   "
              f"{tool[1] / tool[4]:.2f}x   (the machine's scaling now, for comparison)")
    print(f"  load average before: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    return speedup


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mkpage", required=True)
    parser.add_argument("--tool", help="the zpb tool, for zpb convert's figures beside Dask's")
    parser.add_argument("--which", default="read,dask")
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--components", type=int, default=10000)
    parser.add_argument("--pages", type=int, default=240)
    parser.add_argument("--page-components", type=int, default=1000)
    parser.add_argument("--formats", default="json,svg,dump")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="zpb-bench-")
    try:
        if "read" in args.which:
            bench_read(work, args.mkpage, args.tool, args.components, args.repeats)
        if "dask" in args.which:
            bench_dask(work, args.mkpage, args.pages, args.page_components,
                       args.formats.split(","), args.repeats, args.tool)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
