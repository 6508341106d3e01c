"""Fixtures of the Python tests: the tool and zpbmkpage of the build, sample and random pages.

ZPB_TOOL and ZPB_MKPAGE name the programs (default: the build folder's), and the module is
the one on PYTHONPATH (scripts/python-test.sh sets both).
"""

import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("ZPB_BUILD", ROOT / "build"))
TOOL = os.environ.get("ZPB_TOOL", str(BUILD / "zpb"))
MKPAGE = os.environ.get("ZPB_MKPAGE", str(BUILD / "tests" / "support" / "zpbmkpage"))
SAMPLES = sorted((ROOT / "examples").glob("*.zpb"))


def comparable(name, data):
    """The bytes of an output, as compared with the tool's: every output, the viewer
    included, is the same bytes on every run."""
    if isinstance(data, str):
        data = data.encode()
    return data


def run_tool(*args, check=True):
    """Runs the tool; returns the completed process (stdout and stderr as bytes)."""
    done = subprocess.run([TOOL, *map(os.fspath, args)], capture_output=True)
    if check and done.returncode != 0:
        raise AssertionError(f"zpb {args} failed: {done.stderr.decode(errors='replace')}")
    return done


@pytest.fixture(scope="session")
def tool():
    if not os.access(TOOL, os.X_OK):
        pytest.fail(f"no zpb tool at {TOOL} (set ZPB_TOOL)")
    return run_tool


@pytest.fixture(scope="session")
def mkpage():
    if not os.access(MKPAGE, os.X_OK):
        pytest.fail(f"no zpbmkpage at {MKPAGE} (set ZPB_MKPAGE)")
    return MKPAGE


@pytest.fixture(scope="session")
def random_pages(tmp_path_factory, mkpage):
    """Twenty random pages, both byte orders."""
    from pages import make_pages

    return make_pages(mkpage, str(tmp_path_factory.mktemp("random")), 20, components=15)


@pytest.fixture(scope="session")
def all_pages(random_pages):
    return [str(p) for p in SAMPLES] + random_pages
