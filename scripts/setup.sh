#!/usr/bin/env bash
# Installs what the build needs (Debian 12), fetches Dear ImGui into .deps/ and
# configures and builds the project. Shared by run.sh and test.sh.
# Never waits for input; stops with a clear message when something cannot be had.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

say() { printf 'setup: %s\n' "$*"; }
die() { printf 'setup: %s\n' "$*" >&2; exit 1; }

packages=(
  build-essential cmake pkg-config libsdl2-dev libstb-dev libgl-dev libgl1-mesa-dri
  libgtest-dev curl tar unzip libarchive-tools xdg-utils zenity xvfb xdotool iproute2
  fonts-noto-core fonts-dejavu-core xz-utils python3 python3-vdf strace openbox x11-utils libx11-dev
)
# clang is optional (fuzzing); installed when the machine offers it.
optional=(clang)

as_root() {
  if [ "$(id -u)" = 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo -n "$@" || die "needs root rights to run '$*' (sudo asked for a password)."
  else die "needs root rights to run '$*' and sudo is missing."
  fi
}

missing=()
for p in "${packages[@]}" "${optional[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  command -v apt-get >/dev/null 2>&1 || die "apt-get is missing; install by hand: ${missing[*]}"
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q >/dev/null || die "apt-get update failed; is the network reachable?"
  for p in "${missing[@]}"; do
    if ! as_root apt-get install -y -q --no-install-recommends "$p" >/dev/null; then
      case " ${optional[*]} " in
        *" $p "*) say "optional package $p could not be installed; going on without it" ;;
        *) die "could not install $p" ;;
      esac
    fi
  done
fi

# Dear ImGui 1.92+ with its SDL2 and OpenGL3 backends. Debian 12 ships 1.86,
# so the newer Debian source package is fetched through a private apt
# configuration that uses the machine's own Debian mirror.
imgui_ok() { # folder
  [ -f "$1/imgui.h" ] && [ -f "$1/backends/imgui_impl_sdl2.cpp" ] && [ -f "$1/backends/imgui_impl_opengl3.cpp" ] || return 1
  local num
  num=$(sed -n 's/^#define IMGUI_VERSION_NUM *\([0-9]*\).*/\1/p' "$1/imgui.h")
  [ -n "$num" ] && [ "$num" -ge 19200 ]
}

if [ -n "${IMGUI_DIR:-}" ]; then
  imgui_ok "$IMGUI_DIR" || die "IMGUI_DIR=$IMGUI_DIR is not Dear ImGui 1.92 or later with its SDL2 and OpenGL3 backends."
  imgui_dir=$IMGUI_DIR
else
  imgui_dir="$root/.deps/imgui"
  if ! imgui_ok "$imgui_dir"; then
    say "fetching Dear ImGui 1.92+ (Debian source package imgui)"
    work="$root/.deps/apt"
    rm -rf "$work" "$imgui_dir"
    mkdir -p "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
    mirror=""
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      mirror=$(awk '/^URIs:/ {for (i = 2; i <= NF; i++) if ($i ~ /debian\/?$/ && $i !~ /security/) {print $i; exit}}' "$f")
      [ -n "$mirror" ] && break
    done
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
      mirror=$(awk '$1 == "deb" {for (i = 2; i <= NF; i++) if ($i ~ /^(https?|ftp):/ && $i !~ /security/) {print $i; exit}}' /etc/apt/sources.list)
    fi
    [ -n "$mirror" ] || die "found no Debian mirror in /etc/apt to fetch Dear ImGui from; set IMGUI_DIR to a Dear ImGui 1.92+ folder."
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    found=""
    for suite in unstable testing; do
      printf 'deb-src [signed-by=%s] %s %s main\n' "$keyring" "$mirror" "$suite" > "$work/sources.list"
      opts=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
      apt-get "${opts[@]}" update >/dev/null 2>&1 || continue
      if (cd "$work/src" && apt-get "${opts[@]}" source --download-only imgui >/dev/null 2>&1); then
        found=$suite
        break
      fi
    done
    [ -n "$found" ] || die "could not download Debian's imgui source package from $mirror; set IMGUI_DIR to a Dear ImGui 1.92+ folder."
    orig=$(ls "$work"/src/imgui_*.orig.tar.* 2>/dev/null | head -n 1)
    [ -n "$orig" ] || die "the imgui source package has no original archive."
    mkdir -p "$work/unpack"
    tar -xf "$orig" -C "$work/unpack" || die "could not unpack $orig"
    top=$(find "$work/unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    mv "$top" "$imgui_dir"
    rm -rf "$work"
    imgui_ok "$imgui_dir" || die "the downloaded imgui ($found) is older than 1.92 or lacks its backends; set IMGUI_DIR."
  fi
fi

build_type=${BUILD_TYPE:-RelWithDebInfo}
if [ -f build/CMakeCache.txt ] && [ -f build/Makefile ] && grep -q "^IMGUI_DIR:PATH=$imgui_dir\$" build/CMakeCache.txt; then
  cmake -S . -B build >/dev/null || die "cmake could not configure the build."
else
  cmake -S . -B build -DCMAKE_BUILD_TYPE="$build_type" -DIMGUI_DIR="$imgui_dir" >/dev/null || die "cmake could not configure the build."
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake --build build -j "$jobs" "$@" || die "the build failed."
