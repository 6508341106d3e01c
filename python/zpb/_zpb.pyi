import os
from typing import Union

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def dump(path: _Path) -> bytes: ...
def svg(path: _Path) -> str: ...
