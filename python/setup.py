"""Builds the extension module zpb._zpb with the project's CMake, for the running interpreter.

The project's sources are the folder above this one. CMake configures a build of the library
and the module only (no tests, no tool), in setuptools' temporary folder; the module file is
then copied into the package. ZPB_CMAKE_ARGS adds arguments to the configuration; the build
runs with at most ZPB_JOBS (default 4) jobs.
"""

import os
import pathlib
import re
import shlex
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
PROJECT = HERE.parent


def project_version():
    text = (PROJECT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(zpb VERSION ([0-9.]+)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(PROJECT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DZPB_BUILD_TESTS=OFF",
            "-DZPB_BUILD_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
        ] + shlex.split(os.environ.get("ZPB_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("ZPB_JOBS", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "zpb_python", "-j", jobs],
                       check=True)
        built = next((build / "python" / "zpb").glob("_zpb*.so"))
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    version=project_version(),
    ext_modules=[Extension("zpb._zpb", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
