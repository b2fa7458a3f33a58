#!/usr/bin/env bash
# The core on the systems beyond Linux that the release wheels serve, checked
# from this Linux machine: for Windows x86_64, the core and its C++ tests built
# with Debian's mingw-w64 cross compiler and run under Wine, and the core
# built with Zig, the wheels' compiler; for macOS arm64 and x86_64, the core
# and the module built and linked with Zig (against this machine's CPython
# headers: the module is checked as Mach-O code, not run), and its exported
# symbols checked. Needs mingw-w64, wine, googletest's sources and
# nlohmann-json (Debian's packages, which .ci/run installs).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work="$root/build/cross"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/morvex"

export MORVEX_WERROR="${MORVEX_WERROR:-ON}"
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(($(nproc) < 4 ? $(nproc) : 4))}"

section() { printf '\n== %s (%s)\n' "$*" "$(date -u +%H:%M:%S)"; }

# Configures and builds the project in $work/$1 with the CMake arguments that follow.
build() {
  local name=$1
  shift
  cmake -S . -B "$work/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMORVEX_WERROR=ON "$@" \
    >"$work/$name.log" 2>&1 || {
    cat "$work/$name.log" >&2
    exit 1
  }
  cmake --build "$work/$name"
}

rm -rf "$work"
mkdir -p "$work"

section "GoogleTest and nlohmann-json for Windows"
# Built once per machine from Debian's GoogleTest sources, for each of their
# versions; nlohmann-json is headers only, copied beside it.
gtest_version=$(dpkg-query -W -f '${Version}' googletest)
windows_prefix="$cache/windows-test-libraries-$gtest_version"
if [[ ! -f $windows_prefix/complete ]]; then
  rm -rf "$windows_prefix"
  cmake -S /usr/src/googletest -B "$work/googletest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" -DBUILD_GMOCK=OFF \
    -DCMAKE_INSTALL_PREFIX="$windows_prefix" >"$work/googletest.log"
  cmake --build "$work/googletest" >>"$work/googletest.log"
  cmake --install "$work/googletest" >>"$work/googletest.log"
  mkdir -p "$windows_prefix/include" "$windows_prefix/share/cmake"
  cp -r /usr/include/nlohmann "$windows_prefix/include/"
  cp -r /usr/share/cmake/nlohmann_json "$windows_prefix/share/cmake/"
  touch "$windows_prefix/complete"
fi
echo "in $windows_prefix"

section "Windows x86_64 (mingw-w64): the core and its tests, under Wine"
build windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-toolchain.cmake" \
  -DMORVEX_CROSS_PREFIX="$windows_prefix" -DMORVEX_BUILD_MODULE=OFF -DMORVEX_BUILD_TESTS=ON
# Wine keeps its Windows folders in a prefix of its own, made once (about ten
# seconds) and kept beside GoogleTest.
export WINEPREFIX="$cache/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
ctest --test-dir "$work/windows" --output-on-failure

zig=$(bash .ci/zig.sh "${PIP:-pip}")

section "Windows x86_64 (Zig, the wheels' compiler): the core"
build zig-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/zig-toolchain.cmake" \
  -DMORVEX_ZIG="$zig" -DMORVEX_ZIG_TARGET=x86_64-windows-gnu -DMORVEX_BUILD_MODULE=OFF

# The module exports its init function, and beyond it only what Zig's linker
# cannot hide: the C++ runtime's operator new and delete, which Apple's
# two-level namespaces keep to the module itself.
for target in aarch64-macos.11.0 x86_64-macos.10.13; do
  section "macOS ${target%%-*} (Zig): the core and the module, linked"
  build "$target" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/zig-toolchain.cmake" \
    -DMORVEX_ZIG="$zig" -DMORVEX_ZIG_TARGET="$target" -DPython_EXECUTABLE="$(command -v python3)"
  module="$work/$target/morvex.abi3.so"
  # The oldest macOS the module loads on (LC_BUILD_VERSION's minos, or
  # LC_VERSION_MIN_MACOSX's version before 10.14), which the wheel's tag names.
  # (awk reads the whole listing: stopping early would break the pipe.)
  minos=$(llvm-objdump --macho --private-headers "$module" |
    awk '!found && ($1 == "minos" || ($1 == "version" && seen)) {print $2; found = 1}
         /LC_VERSION_MIN_MACOSX/ {seen = 1}')
  if [[ $minos != "${target#*-macos.}" ]]; then
    echo "the module for $target loads on macOS ${minos:-(no version found)}" >&2
    exit 1
  fi
  echo "loads on macOS $minos"
  exported=$(llvm-nm -gU "$module" | awk '{print $3}' |
    grep -Ev '^(__Zn[aw]|__Zd[al]|___dso_handle$|__mh_dylib_header$)' || true)
  if [[ $exported != "_PyInit_morvex" ]]; then
    echo "the module for $target exports: $exported" >&2
    exit 1
  fi
  echo "exports _PyInit_morvex, and the C++ runtime's operator new and delete"
done

section "cross-built: Windows x86_64 (tests run under Wine), macOS arm64 and x86_64"
