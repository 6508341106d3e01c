"""zpb: reads schematic pages (.zpb) and gets them out, as the ``zpb`` tool does.

Every function takes the page's path (``str``, ``bytes`` or ``os.PathLike``) and releases the
interpreter lock while it loads and translates, so threads convert pages in parallel. A page
that does not load raises :class:`PageError`; a file that cannot be opened, ``OSError``.

- :func:`dump` the text dump (``zpb dump``), as bytes
- :func:`svg` the picture (``zpb svg``), as text
- :func:`html` the page's viewer (``zpb html PAGE``), as text

:mod:`zpb.dask` converts folders of pages on a Dask cluster.
"""

from ._zpb import dump, html, svg
from .errors import PageError

__all__ = ["PageError", "dump", "html", "svg"]
