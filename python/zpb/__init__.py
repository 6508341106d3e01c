"""zpb: reads schematic pages (.zpb) and gets them out, as the ``zpb`` tool does.

Every function takes the page's path (``str``, ``bytes`` or ``os.PathLike``) and releases the
interpreter lock while it loads and translates, so threads convert pages in parallel. A page
that does not load raises :class:`PageError`; a file that cannot be opened, ``OSError``.

- :func:`read` the translated page (``zpb json``), as a dict
- :func:`records` every record (``zpb records``), as dicts
- :func:`report` the translation report (``zpb check --translate --format json``), as a dict
- :func:`dump` the text dump (``zpb dump``), as bytes
- :func:`svg` the picture (``zpb svg``), as text
- :func:`html` the page's viewer (``zpb html PAGE``), as text

Page texts are read as ISO 8859-1 unless :func:`set_text_encoding` says otherwise (the
tool's ``--encoding``).

:mod:`zpb.dask` converts folders of pages on a Dask cluster.
"""

import os
from typing import Iterator, Union

from . import _zpb
from ._zpb import dump, html, read, report, set_text_encoding, svg
from .errors import PageError

__all__ = ["PageError", "dump", "html", "read", "records", "report", "set_text_encoding", "svg"]


def records(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> Iterator[dict]:
    """Every record of the page as ``zpb records`` lists them: first the dict that describes
    the page (byte order, header word, file size, record count, trailer, failure), then one
    dict per record of both sets in file order, with the same keys and values as the tool's
    JSON Lines.

    The page is read at once: a file that cannot be opened raises ``OSError`` and a file that
    is no page at all :class:`PageError` here. A page that broke part way yields its page line
    and the records read whole, then raises :class:`PageError`.
    """
    lines, error = _zpb.records(path)
    return _lines(lines, error)


def _lines(lines, error):
    yield from lines
    if error is not None:
        raise error
