#!/usr/bin/env bash
# Prints the interpreter of a CPython minor version (e.g. 3.13): the newest plain patch release
# pyenv has (not a free-threaded build, which cannot load a stable-ABI module), else python3.13
# on PATH. Prints nothing and exits 1 when neither has it.
#
# Usage: .ci/python-of-version.sh 3.13
set -euo pipefail
version=$1
interpreter=""
pyenv_root=$(pyenv root 2>/dev/null || true)
if [[ -n $pyenv_root ]]; then
  interpreter=$(find "$pyenv_root/versions" -maxdepth 3 -path "*/bin/python" 2>/dev/null |
    grep -E "/versions/${version//./\\.}\.[0-9]+/bin/python\$" | sort -V | tail -n 1 || true)
fi
if [[ -z $interpreter ]]; then
  interpreter=$(command -v "python$version" || true)
fi
[[ -n $interpreter ]] || exit 1
echo "$interpreter"
