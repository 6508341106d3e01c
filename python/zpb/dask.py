"""Converting folders of pages on a Dask cluster, with the outputs of ``zpb convert``.

::

    from distributed import Client
    import zpb.dask

    client = Client("tcp://scheduler:8786")          # or Client(LocalCluster(n_workers=4))
    report = zpb.dask.convert("/shared/archive", "/shared/out", ["json", "svg"], client=client)
    print(report["pages"], "pages,", report["failed"], "failed")

The pages are split into batches, one task per batch; each task converts its pages on the
worker that runs it and writes each output beside its target under a temporary name, renamed
over the target only once it is whole. A task that is run again (its worker died, say) writes
the same bytes to the same names, so a retried task never leaves a partial output or a second
copy; temporary files left by a worker killed in the middle of a write are removed when the
run ends. Workers read the pages and write the outputs at the paths the caller sees: on
several machines, the pages and the output folder must be on a filesystem that every worker
mounts at the same path.
"""

from __future__ import annotations

import glob as _glob
import json
import os
import uuid
from typing import Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _zpb
from .errors import PageError

PathLike = Union[str, "os.PathLike[str]"]

FORMATS = ("json", "records", "svg", "html", "dump")

# Pages per task when the caller does not say: large enough that a task's overhead on the
# scheduler is small next to its work, small enough that every worker gets several tasks.
DEFAULT_BATCH = 16

# What a temporary output is called: ".NAME.zpbtmp-TOKEN" beside NAME.
_TEMP_MARK = ".zpbtmp-"


def _is_glob(text: str) -> bool:
    return any(c in text for c in "*?[")


def _is_page(name: str) -> bool:
    return name.lower().endswith(".zpb")


def _folder_pages(root: str) -> List[Tuple[str, str]]:
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders.sort()
        for name in files:
            path = os.path.join(folder, name)
            if _is_page(name) and os.path.isfile(path):
                found.append((path, os.path.relpath(path, root)))
    found.sort()
    return found


def pages(paths_or_glob: Union[PathLike, Iterable[PathLike]]) -> List[Tuple[str, str]]:
    """The pages to convert, as (absolute source path, output path relative to the output
    folder) in a stable order. Each item is a page file (its output goes to the top of the
    output folder), a folder (every ``*.zpb`` page at any depth, in any case, the tree kept)
    or a glob pattern (``**`` crosses folders; the tree is kept below the pattern's first
    folder without wildcards)."""
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        paths_or_glob = [paths_or_glob]
    items: List[Tuple[str, str]] = []
    for entry in paths_or_glob:
        text = os.fsdecode(os.fspath(entry))
        if _is_glob(text):
            parts = text.split(os.sep)
            fixed = []
            for part in parts:
                if _is_glob(part):
                    break
                fixed.append(part)
            root = os.sep.join(fixed) or "."
            for path in sorted(_glob.glob(text, recursive=True)):
                if os.path.isfile(path) and _is_page(path):
                    items.append((os.path.abspath(path), os.path.relpath(path, root)))
        elif os.path.isdir(text):
            items.extend((os.path.abspath(p), r) for p, r in _folder_pages(text))
        else:
            items.append((os.path.abspath(text), os.path.basename(text)))
    return items


def _formats(formats: Union[str, Sequence[str]]) -> List[str]:
    if isinstance(formats, str):
        formats = formats.split(",")
    chosen = [f.strip() for f in formats if f.strip()]
    unknown = [f for f in chosen if f not in FORMATS]
    if unknown or not chosen:
        raise ValueError(f"formats must be some of {', '.join(FORMATS)}; got {formats!r}")
    # Each format once, in the tool's order.
    return [f for f in FORMATS if f in chosen]


def convert_batch(items: Sequence[Tuple[str, str]], out_dir: str,
                  formats: Sequence[str]) -> List[dict]:
    """Converts the pages of one task on the calling worker; returns one report entry per
    page, in order. Outputs are written whole or not at all (see the module's notes)."""
    return _zpb.convert_pages(list(items), out_dir, list(formats))


def _remove_temporaries(out_dir: str, items: Sequence[Tuple[str, str]]) -> int:
    """Removes the temporary outputs that a killed worker left beside the targets."""
    folders = {os.path.dirname(os.path.join(out_dir, rel)) for _, rel in items}
    removed = 0
    for folder in folders:
        try:
            names = os.listdir(folder)
        except FileNotFoundError:
            continue
        for name in names:
            if name.startswith(".") and _TEMP_MARK in name:
                try:
                    os.unlink(os.path.join(folder, name))
                    removed += 1
                except FileNotFoundError:
                    pass
    return removed


def convert(paths_or_glob: Union[PathLike, Iterable[PathLike]], out_dir: PathLike,
            formats: Union[str, Sequence[str]], client=None, *,
            batch_size: Optional[int] = None, retries: int = 3) -> dict:
    """Converts every page of ``paths_or_glob`` (see :func:`pages`) into ``out_dir``, one
    output per format (some of ``json``, ``records``, ``svg``, ``html``, ``dump``, as a list
    or ``"json,svg"``), on the Dask cluster of ``client``: with no client, the current
    default client, or threads of this process when there is none.

    Returns the combined report of all pages, also written to ``out_dir/report.json``, as
    ``zpb convert`` writes it. A page that fails is listed in the report and does not stop
    the run. ``batch_size`` pages go to one task (default: :data:`DEFAULT_BATCH`); a task is
    tried again up to ``retries`` times when its worker is lost.
    """
    chosen = _formats(formats)
    out = os.path.abspath(os.fspath(out_dir))
    items = pages(paths_or_glob)
    size = batch_size or DEFAULT_BATCH
    if size < 1:
        raise ValueError("batch_size must be at least 1")
    batches = [items[i:i + size] for i in range(0, len(items), size)]
    os.makedirs(out, exist_ok=True)

    if client is None:
        try:
            from distributed import default_client

            client = default_client()
        except (ImportError, ValueError):
            client = None
    if client is not None:
        run = uuid.uuid4().hex
        futures = client.map(convert_batch, batches, out_dir=out, formats=chosen,
                             key=[f"zpb-convert-{run}-{i}" for i in range(len(batches))],
                             retries=retries, pure=False)
        results = client.gather(futures)
    else:
        import dask

        tasks = [dask.delayed(convert_batch, pure=False)(b, out, chosen) for b in batches]
        results = dask.compute(*tasks, scheduler="threads")

    _remove_temporaries(out, items)
    entries = [entry for batch in results for entry in batch]
    return _write_report(out, entries)


def _write_report(out_dir: str, entries: List[dict]) -> dict:
    report = {"pages": len(entries), "failed": sum(e["status"] != "ok" for e in entries),
              "entries": entries}
    target = os.path.join(out_dir, "report.json")
    temp = os.path.join(out_dir, f".report.json{_TEMP_MARK}{uuid.uuid4().hex}")
    with open(temp, "w", encoding="utf-8") as f:
        json.dump(report, f, indent=2, ensure_ascii=False)
        f.write("\n")
    os.replace(temp, target)
    return report


__all__ = ["DEFAULT_BATCH", "FORMATS", "PageError", "convert", "convert_batch", "pages"]
