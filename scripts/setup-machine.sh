#!/usr/bin/env bash
# Prepares a Debian 12 machine for the cross build: i386 multiarch, source
# package entries, MinGW-w64 (posix threads), Wine, Xvfb, Mesa and the tools
# the dependency build needs. Safe to run again: it only adds what is missing.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    echo "setup-machine.sh must run as root" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive

changed=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    changed=1
fi

# Source package entries for the same suites as the binary ones.
src_list=/etc/apt/sources.list.d/veskarond-src.sources
if [ ! -f "$src_list" ]; then
    {
        echo "Types: deb-src"
        echo "URIs: http://deb.debian.org/debian"
        echo "Suites: bookworm bookworm-updates"
        echo "Components: main"
        echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
        echo
        echo "Types: deb-src"
        echo "URIs: http://deb.debian.org/debian-security"
        echo "Suites: bookworm-security"
        echo "Components: main"
        echo "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
    } > "$src_list"
    changed=1
fi

packages=(
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    wine wine32:i386 wine64
    xvfb xauth
    libgl1-mesa-dri libgl1-mesa-dri:i386 libglx-mesa0 libglx-mesa0:i386 libgl1:i386
    libasound2-plugins:i386 libasound2:i386
    gcc-multilib
    cmake ninja-build dpkg-dev patch make
    protobuf-compiler libprotobuf-dev
    libboost-dev nlohmann-json3-dev
    libfreetype-dev fonts-dejavu-core
    g++ pkg-config python3 imagemagick
    libpng-dev libjpeg62-turbo-dev unzip libgtest-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing+=("$p")
    fi
done

if [ "$changed" -eq 1 ] || [ "${#missing[@]}" -gt 0 ] || [ ! -d /var/lib/apt/lists ] \
   || ! ls /var/lib/apt/lists/*_source_Sources* >/dev/null 2>&1; then
    apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt-get install -y -q "${missing[@]}"
fi
# The scene sounds (scripts/build-sounds.sh): sox, oggenc, abc2midi and fluidsynth, and vorbisfile for
# the host tool. Without their recommends: fluidsynth's would bring a whole desktop synthesiser.
sound_packages=(sox libsox-fmt-base vorbis-tools abcmidi fluidsynth libvorbis-dev)
sound_missing=()
for p in "${sound_packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        sound_missing+=("$p")
    fi
done
if [ "${#sound_missing[@]}" -gt 0 ]; then
    echo "Installing: ${sound_missing[*]}"
    apt-get install -y -q --no-install-recommends "${sound_missing[@]}"
fi
echo "Machine set up."
