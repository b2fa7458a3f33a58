#!/usr/bin/env bash
# Prints the path of the zig executable that the builds use, installing it
# first if needed with the pip given as the first argument.
#
# Zig builds the C++ runtime of each target once and keeps it in its cache
# (~/.cache/zig), which stays valid only while Zig's own files stay as they
# are: reinstalled, they cost minutes of rebuilding. So Zig is installed once
# per machine, outside the clone, at the version that pyproject.toml pins.
set -euo pipefail
cd "$(dirname "$0")/.."
pip=$1
zig_pin=$(grep -o -m 1 'ziglang==[0-9.]*' pyproject.toml)
zig_home="${XDG_CACHE_HOME:-$HOME/.cache}/morvex/${zig_pin/==/-}"
if [[ ! -x $zig_home/ziglang/zig ]]; then
  mkdir -p "$(dirname "$zig_home")"
  "$pip" install -q --no-deps --target "$zig_home.$$" "$zig_pin" >&2
  # A run beside this one may have installed it meanwhile: keep the first.
  mv -T "$zig_home.$$" "$zig_home" 2>/dev/null || rm -rf "$zig_home.$$"
fi
echo "$zig_home/ziglang/zig"
