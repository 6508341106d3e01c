# common.sh - shared settings of the build scripts (sourced, not run).
ZPB_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZPB_BUILD="${ZPB_BUILD:-$ZPB_ROOT/build}"
ZPB_JOBS="${ZPB_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# What building and testing the library and the tool needs.
ZPB_PACKAGES=(build-essential cmake pkg-config lld googletest libgtest-dev libgmock-dev
              libcli11-dev nlohmann-json3-dev python3 python3-jsonschema)
# What the Python module and its tests need (scripts/python-test.sh).
ZPB_PYTHON_PACKAGES=(python3-dev pybind11-dev python3-pybind11 python3-pytest python3-dask
                     python3-distributed python3-setuptools python3-wheel python3-pip python3-venv)
# What the viewer's browser tests need (the CTest label "browser").
ZPB_BROWSER_PACKAGES=(chromium imagemagick fonts-dejavu-core python3-lxml)
# What the KiCad check needs (scripts/kicad-check.sh).
ZPB_KICAD_PACKAGES=(kicad xvfb xauth xdotool imagemagick)
