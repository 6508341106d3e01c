"""The exception of a page that does not load."""

from __future__ import annotations

import os
from typing import Union


class PageError(Exception):
    """A page that does not load, or whose reading was cut short.

    ``path`` is the page's path as given, ``message`` the reader's reason (for a broken page,
    for instance, ``premature end of file``). ``str(error)`` is the tool's one line,
    ``PATH: MESSAGE``. A file that cannot be opened raises ``OSError`` instead.
    """

    def __init__(self, path: Union[str, bytes, os.PathLike], message: str) -> None:
        super().__init__(path, message)
        self.path = path
        self.message = message

    def __str__(self) -> str:
        return f"{os.fsdecode(self.path)}: {self.message}"
