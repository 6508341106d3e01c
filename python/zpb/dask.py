"""Converting folders of pages on a Dask cluster, with the outputs of ``zpb convert``.

::

    from distributed import Client
    import zpb.dask

    client = Client("tcp://scheduler:8786")          # or Client(LocalCluster(n_workers=4))
    report = zpb.dask.convert("/shared/archive", "/shared/out", ["json", "svg"], client=client)
    print(report["summary"]["converted"], "converted,", report["summary"]["failed"], "failed")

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
import os
import uuid
import warnings
from typing import Dict, Iterable, List, Optional, Sequence, Tuple, Union

from . import _zpb
from .errors import PageError

PathLike = Union[str, "os.PathLike[str]"]

FORMATS = ("json", "records", "svg", "html", "dump")

# Pages per task when the caller does not say: large enough that a task's overhead on the
# scheduler is small next to its work, small enough that every worker gets several tasks.
DEFAULT_BATCH = 16

# What a temporary output is called beside its target NAME: ".NAME.zpbtmp-XXXXXX".
_TEMP_MARK = ".zpbtmp-"


def _is_glob(text: str) -> bool:
    return any(c in text for c in "*?[")


def _sources(paths_or_glob) -> List[bytes]:
    if isinstance(paths_or_glob, (str, bytes, os.PathLike)):
        paths_or_glob = [paths_or_glob]
    sources: List[bytes] = []
    for entry in paths_or_glob:
        path = os.fspath(entry)
        text = os.fsdecode(path)
        if _is_glob(text):
            sources.extend(os.fsencode(os.path.abspath(p))
                           for p in sorted(_glob.glob(text, recursive=True)))
        else:
            sources.append(os.fsencode(os.path.abspath(path)))
    return sources


def pages(paths_or_glob: Union[PathLike, Iterable[PathLike]]) -> List[Tuple[str, str]]:
    """The pages to convert, as (absolute path, output path relative to the output folder), in
    the order of ``zpb convert``. Each item is a page file (its outputs go to the top of the
    output folder), a folder (every ``*.zpb`` page below it at any depth, in any case, the
    tree kept) or a glob pattern (``**`` crosses folders), which stands for the paths it
    matches as a shell would give them to ``zpb convert``."""
    found, _ = _zpb.walk(_sources(paths_or_glob))
    return [(os.fsdecode(p), os.fsdecode(r)) for p, r in found]


def _formats(formats: Union[str, Sequence[str]]) -> List[str]:
    if isinstance(formats, str):
        formats = formats.split(",")
    chosen = [f.strip() for f in formats]
    _zpb.targets("", "p.zpb", chosen)  # raises ValueError for an unknown or repeated name
    return chosen


def convert_batch(items: Sequence[Tuple[bytes, bytes]], out_dir: str,
                  formats: Sequence[str]) -> List[dict]:
    """Converts the pages of one task on the calling worker; returns one report entry per
    page, in order. Outputs are written whole or not at all (see the module's notes)."""
    return _zpb.convert_pages(list(items), out_dir, list(formats))


def _remove_temporaries(out_dir: str, folders: Iterable[str]) -> int:
    """Removes the temporary outputs that a worker killed in the middle of a write left."""
    removed = 0
    for folder in set(folders) | {out_dir}:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        for name in names:
            if name.startswith(".") and _TEMP_MARK in name:
                try:
                    os.unlink(os.path.join(folder, name))
                    removed += 1
                except FileNotFoundError:
                    pass
    return removed


def _summary(entries: List[dict]) -> dict:
    results = [e["result"] for e in entries]
    not_done = results.count("not-done")
    return {
        "pages": len(entries),
        "converted": results.count("converted"),
        "upToDate": results.count("up-to-date"),
        "failed": len(entries) - results.count("converted") - results.count("up-to-date")
        - not_done,
        "notDone": not_done,
        "warnings": sum(len(e["check"]["warnings"]) for e in entries if e["check"]),
        "interrupted": not_done > 0,
    }


def convert(paths_or_glob: Union[PathLike, Iterable[PathLike]], out_dir: PathLike,
            formats: Union[str, Sequence[str]], client=None, *,
            batch_size: Optional[int] = None, retries: int = 3) -> dict:
    """Converts every page of ``paths_or_glob`` (see :func:`pages`) into ``out_dir`` as
    ``zpb convert SOURCES -o OUT_DIR --to FORMATS`` does, with the same output files, byte for
    byte, and the same report, on the Dask cluster of ``client``: with no client, the current
    default client, or threads of this process when there is none. ``formats`` are some of
    ``json``, ``records``, ``svg``, ``html``, ``dump``, as a list or ``"json,svg"``.

    Sources are made absolute here, so the report names pages by absolute paths. Returns the
    combined report, also written to ``out_dir/report.json``. A page that fails is listed in
    the report and does not stop the run; a folder that cannot be read is warned about.
    ``batch_size`` pages go to one task (default :data:`DEFAULT_BATCH`); a task is tried
    again up to ``retries`` times when its worker is lost.
    """
    chosen = _formats(formats)
    out = os.path.abspath(os.fspath(out_dir))
    found, errors = _zpb.walk(_sources(paths_or_glob))
    for error in errors:
        warnings.warn(error, RuntimeWarning, stacklevel=2)
    size = batch_size or DEFAULT_BATCH
    if size < 1:
        raise ValueError("batch_size must be at least 1")

    # As zpb convert: a page whose outputs an earlier page's would be fails, naming the
    # nearest such page before it.
    claimed: Dict[str, int] = {}
    entries: List[Optional[dict]] = [None] * len(found)
    todo: List[int] = []
    folders = set()
    for i, (page, relative) in enumerate(found):
        files = _zpb.targets(out, relative, chosen)
        folders.update(os.path.dirname(os.fsdecode(f)) for f in files)
        key = os.path.normpath(files[0])
        if key in claimed:
            other = found[claimed[key]][0]
            entries[i] = _zpb.failed_entry(
                page, b"zpb: " + page + b": its outputs would be those of " + other, out)
        else:
            todo.append(i)
        claimed[key] = i
    batches = [todo[i:i + size] for i in range(0, len(todo), size)]
    work = [[found[i] for i in batch] for batch in batches]
    os.makedirs(out, exist_ok=True)

    if client is None:
        try:
            from distributed import default_client

            client = default_client()
        except (ImportError, ValueError):
            client = None
    if client is not None:
        run = uuid.uuid4().hex
        futures = client.map(convert_batch, work, out_dir=out, formats=chosen,
                             key=[f"zpb-convert-{run}-{i}" for i in range(len(work))],
                             retries=retries, pure=False)
        results = client.gather(futures)
    else:
        import dask

        tasks = [dask.delayed(convert_batch, pure=False)(b, out, chosen) for b in work]
        results = dask.compute(*tasks, scheduler="threads")

    for batch, done in zip(batches, results):
        for i, entry in zip(batch, done):
            entries[i] = entry
    _remove_temporaries(out, folders)
    report = {"format": "zpb-convert", "version": 1, "formats": chosen, "pages": entries,
              "summary": _summary(entries)}
    _zpb.write_json(os.path.join(out, "report.json"), report)
    return report


__all__ = ["DEFAULT_BATCH", "FORMATS", "PageError", "convert", "convert_batch", "pages"]
