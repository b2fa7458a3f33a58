#!/usr/bin/env bash
# Runs the test suite on a Linux wheel built for another processor, under
# qemu-user. Debian's CPython of that processor and the C libraries it needs
# are downloaded and unpacked into build/emulated/ARCH/root (nothing is
# installed on the system: dpkg would replace the machine's own Python); the
# wheel and the pure-Python test tools go into a folder beside it with pip's
# --target. The tests that do not depend on the processor, and those that
# qemu-user cannot host, are skipped with their reasons (emulated_skips.py).
# The last line gives the counts.
#
# Usage: .ci/emulated.sh DEBIAN-ARCH WHEEL PIP, e.g.
#   .ci/emulated.sh arm64 build/packaging/built/*/morvex-*_aarch64*.whl build/packaging/tools/bin/pip
set -euo pipefail
cd "$(dirname "$0")/.."
source_root=$(pwd)
arch=$1
wheel=$(realpath "$2")
pip=$3

case $arch in
  arm64) qemu=qemu-aarch64-static machine=aarch64 platform=manylinux2014_aarch64 ;;
  s390x) qemu=qemu-s390x-static machine=s390x platform=manylinux2014_s390x ;;
  *)
    echo "emulated: no settings for the Debian architecture '$arch'" >&2
    exit 1
    ;;
esac
command -v "$qemu" >/dev/null || {
  echo "emulated: $qemu not found (Debian's qemu-user-static)" >&2
  exit 1
}

# The interpreter of the machine's Debian release (bookworm) and the libraries
# that it and the test tools load: the stdlib's extension modules (ctypes,
# hashlib, bz2, lzma, uuid) and hypothesis's compiled part (libgcc_s).
python_version=3.11
packages=("python$python_version-minimal" "libpython$python_version-minimal"
  "libpython$python_version-stdlib" libc6 libgcc-s1 libexpat1 zlib1g libffi8 libssl3
  libbz2-1.0 liblzma5 libuuid1)

home="$source_root/build/emulated/$arch"
root="$home/root"
python="$root/usr/bin/python-emulated"
# The root is kept between runs while the package list is the same.
if [[ ! -x $python || $(cat "$home/packages" 2>/dev/null) != "${packages[*]}" ]]; then
  rm -rf "$home"
  mkdir -p "$home/apt/state/lists/partial" "$home/apt/cache/archives/partial" "$home/debs"
  touch "$home/apt/state/status"
  # apt with its own state, for this architecture alone: the system's sources,
  # none of its package lists or installed packages.
  apt=(-q -o "Dir::State=$home/apt/state" -o "Dir::State::status=$home/apt/state/status"
    -o "Dir::Cache=$home/apt/cache" -o "APT::Architecture=$arch" -o "APT::Architectures::=$arch"
    -o APT::Sandbox::User=root -o Acquire::Retries=3)
  apt-get "${apt[@]}" update >"$home/apt.log" 2>&1 || {
    cat "$home/apt.log" >&2
    exit 1
  }
  (cd "$home/debs" && apt-get "${apt[@]}" download "${packages[@]}") >>"$home/apt.log" 2>&1 || {
    cat "$home/apt.log" >&2
    exit 1
  }
  mkdir "$root.new"
  for deb in "$home"/debs/*.deb; do
    dpkg -x "$deb" "$root.new"
  done
  mv -T "$root.new" "$root"
  # The tests start the interpreter again (sys.executable), and this machine
  # has no binfmt handler for foreign executables: sys.executable is a script
  # that starts it under qemu, named so by argv[0].
  printf '#!/bin/sh\nexec %s -L %s -0 "$0" %s "$@"\n' "$qemu" "$root" \
    "$root/usr/bin/python$python_version" >"$python"
  chmod +x "$python"
  rm -rf "$home/debs" "$home/apt/cache"
  echo "${packages[*]}" >"$home/packages"
fi
interpreter=$("$python" -c 'import platform, sys
print("CPython", platform.python_version(), "on", platform.machine() + ",", sys.byteorder, "endian")')
echo "emulated $machine: $interpreter"

# The wheel as pip installs it on that processor (its tag is checked), with
# its dependencies and the test tools the module's tests use, at the versions
# that pyproject.toml asks for.
site="$home/site"
rm -rf "$site"
tool_list=$("$(dirname "$pip")/python" -c 'import re, tomllib
with open("pyproject.toml", "rb") as project:
    test = tomllib.load(project)["project"]["optional-dependencies"]["test"]
print("\n".join(r for r in test if re.match(r"(pytest|hypothesis|wurlitzer)\b", r)))')
mapfile -t tools <<<"$tool_list"
"$pip" install -q --target "$site" --platform "$platform" --implementation cp \
  --python-version "$python_version" --only-binary=:all: "$wheel" "${tools[@]}"

log="$home/pytest.log"
MORVEX_EMULATED="$machine under qemu-user" PYTHONPATH="$site:$source_root/.ci" \
  PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -p no:cacheprovider -p emulated_skips \
  --basetemp="$home/pytest-tmp" 2>&1 | tee "$log"
# pytest's closing line, e.g. "=== 596 passed, 170 skipped in 132.51s (0:02:12) ===".
counts=$(tail -n 1 "$log" | sed -E 's/^=+ //; s/ in [0-9.]+s.*$//')
echo "$machine under emulation: $counts ($SECONDS s, with the setup)"
