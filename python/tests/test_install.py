"""The package installs with `cmake --install` and with pip (offline), and works installed."""

import os
import pathlib
import subprocess
import sys

from conftest import BUILD, ROOT, SAMPLES

CHECK = ("import sys, zpb; assert zpb.__file__.startswith(sys.argv[1]), zpb.__file__; "
         "sys.stdout.buffer.write(zpb.dump(sys.argv[2]))")


def installed_dump(python, where, env):
    done = subprocess.run([python, "-c", CHECK, str(where), str(SAMPLES[0])],
                          capture_output=True, env=env, cwd="/")
    assert done.returncode == 0, done.stderr.decode()
    return done.stdout


def test_cmake_install_into_the_site_folder(tmp_path, tool):
    subprocess.run(["cmake", "--install", str(BUILD), "--component", "python", "--prefix",
                    str(tmp_path)], check=True, capture_output=True)
    cache = (BUILD / "CMakeCache.txt").read_text()
    site = next(line.split("=", 1)[1] for line in cache.splitlines()
                if line.startswith("ZPB_PYTHON_INSTALL_DIR:"))
    folder = tmp_path / site / "zpb"
    names = sorted(p.name for p in folder.iterdir())
    assert [n for n in names if n.endswith(".so")] == [next(BUILD.glob("python/zpb/_zpb*.so")).name]
    assert [n for n in names if not n.endswith(".so")] == [
        "__init__.py", "_zpb.pyi", "dask.py", "errors.py", "py.typed"]
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PYTHONPATH"] = str(tmp_path / site)
    assert installed_dump(sys.executable, folder, env) == tool("dump", SAMPLES[0]).stdout


def test_pip_install_offline(tmp_path, tool):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["PIP_NO_INDEX"] = "1"  # nothing from the network
    env.setdefault("ZPB_JOBS", "4")
    done = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                           "--disable-pip-version-check", str(ROOT / "python")],
                          capture_output=True, env=env)
    assert done.returncode == 0, done.stdout.decode() + done.stderr.decode()
    assert installed_dump(str(python), venv, env) == tool("dump", SAMPLES[0]).stdout
