#!/usr/bin/env bash
# python-test.sh - builds the Python module, the tool and zpbmkpage, and runs the Python tests
# (python/tests, pytest) with Debian's interpreter. Arguments go to pytest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
bash "$ZPB_ROOT/scripts/deps.sh" "${ZPB_PACKAGES[@]}" "${ZPB_PYTHON_PACKAGES[@]}"
cmake -S "$ZPB_ROOT" -B "$ZPB_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPB_BUILD_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$ZPB_BUILD" -j "$ZPB_JOBS" --target zpb_python zpb zpbmkpage

export PYTHONPATH="$ZPB_BUILD/python" ZPB_BUILD
status=0
/usr/bin/python3 -m pytest -p no:cacheprovider "$ZPB_ROOT/python/tests" "$@" || status=$?
if [ "$status" -eq 5 ]; then
  echo "python-test.sh: pytest collected no test" >&2
  exit 1
fi
exit "$status"
