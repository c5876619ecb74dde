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

# Source package entries (for apt-get source): the machine's own binary entries of this
# release's suites, with deb-src in place of deb. Entries that already have sources, other
# releases' and other suites' entries (third-party archives) are left alone.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
src_sources=/etc/apt/sources.list.d/veskarond-src.sources
src_list=/etc/apt/sources.list.d/veskarond-src.list
# deb822 files: one stanza per paragraph; continuation lines (a leading blank) stay with their field.
wanted_sources=$(
    for f in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$f" ] && [ "$f" != "$src_sources" ]; then cat "$f"; echo; fi
    done | awk -v codename="$codename" '
        BEGIN { RS = ""; FS = "\n" }
        {
            types = ""; suites = ""; enabled = "yes"; out = ""
            for (i = 1; i <= NF; i++) {
                line = $i
                if (line ~ /^#/) continue
                if (tolower(line) ~ /^types:/) { types = substr(line, 7); continue }
                if (tolower(line) ~ /^suites:/) { suites = substr(line, 8); continue }
                if (tolower(line) ~ /^enabled:/) { enabled = tolower(substr(line, 9)); gsub(/ /, "", enabled) }
                out = out line "\n"
            }
            if (enabled == "no" || (" " types " ") !~ / deb / || (" " types " ") ~ / deb-src /) next
            n = split(suites, list, " "); kept = ""
            for (i = 1; i <= n; i++)
                if (list[i] == codename || index(list[i], codename "-") == 1) kept = kept " " list[i]
            if (kept == "") next
            printf "%sTypes: deb-src\nSuites:%s\n%s", (stanzas++ ? "\n" : ""), kept, out
        }')
# One-line files: "deb [options] URI suite components" becomes the same line with deb-src.
wanted_list=$(
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$f" ] && [ "$f" != "$src_list" ]; then cat "$f"; fi
    done | awk -v codename="$codename" '
        $1 == "deb-src" { have[substr($0, index($0, $2))] = 1 }
        $1 == "deb" {
            rest = substr($0, index($0, $2)); n = split(rest, w, " "); suite = ""
            for (i = 1; i <= n; i++) if (w[i] !~ /^\[/ && w[i] !~ /\]$/ && w[i] !~ /=/) { if (++plain == 2) suite = w[i] }
            plain = 0
            if (suite == codename || index(suite, codename "-") == 1) lines[++count] = rest
        }
        END { for (i = 1; i <= count; i++) if (!(lines[i] in have)) print "deb-src " lines[i] }')
write_if_changed() {
    local file=$1 text=$2
    if [ -z "$text" ]; then
        if [ -f "$file" ]; then rm -f "$file"; changed=1; fi
    elif [ ! -f "$file" ] || [ "$(cat "$file")" != "$text" ]; then
        printf '%s\n' "$text" > "$file"
        changed=1
    fi
}
write_if_changed "$src_sources" "$wanted_sources"
write_if_changed "$src_list" "$wanted_list"
if [ -z "$wanted_sources$wanted_list" ]; then
    echo "No package sources of the release \"$codename\" to take source package entries from" >&2
    exit 1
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
    libsquish-dev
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
