#!/usr/bin/env bash
# python-bench.sh - the Python module's benchmarks (bench/python/bench_module.py): zpb.read
# against the library's translation, and zpb.dask.convert on 1 and 4 worker processes.
# Arguments go to the benchmark (--which read|dask, --repeats N, ...).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" "${ZPB_PYTHON_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPB_BUILD_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS" --target zpb_python zpbmkpage zpb
PYTHONPATH="$ZPB_BUILD/python" /usr/bin/python3 "$ZPB_ROOT/bench/python/bench_module.py" \
  --mkpage "$ZPB_BUILD/tests/support/zpbmkpage" --tool "$ZPB_BUILD/zpb" "$@"
