#!/usr/bin/env bash
# Builds the Python package into a virtual environment of Debian's Python
# (build/pyvenv, which sees Debian's numpy and PyWavelets) and runs its tests
# and doctests, the bit-for-bit comparison with the MEX files in build/mex
# among them. The build tools and test tools come from the Python package
# index; pip skips those already present.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
venv="$top/build/pyvenv"
if [[ ! -x "$venv/bin/python" ]]; then
  /usr/bin/python3 -m venv --system-site-packages "$venv"
fi
pip=("$venv/bin/python" -m pip install -q --disable-pip-version-check)
"${pip[@]}" "scikit-build-core>=0.8" "pybind11>=2.11" pytest hypothesis
"${pip[@]}" --no-build-isolation "$top"
# From outside the source tree, so that the installed package is the one tested.
cd "$top/build"
IMRESTORE_MEX_DIR="$top/build/mex" "$venv/bin/python" -m pytest -q -p no:cacheprovider "$top/tests/python" \
  --doctest-modules --pyargs imrestore
