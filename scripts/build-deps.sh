#!/usr/bin/env bash
# Cross-builds the third-party libraries for i686-w64-mingw32 from Debian's
# source packages into a cache folder outside the clone. The folder's name is
# a key over this script, the source versions and the compiler, so a changed
# input rebuilds by itself and an unchanged one costs seconds.
# Prints the install prefix as its last line.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cache_root=${VESKAROND_CACHE:-/var/cache/veskarond}
jobs=${JOBS:-$(nproc)}
mkdir -p "$cache_root"

packages=(luajit lua5.1 luabind protobuf tinyxml pugixml libogg libvorbis curl googletest pcre2)

exec 9>"$cache_root/.lock"
flock 9

src_dir=$cache_root/src
mkdir -p "$src_dir"
(
    cd "$src_dir"
    # apt-get source skips what it already has; a newer revision arrives beside the old one.
    if ! apt-get source --download-only -q "${packages[@]}" >download.log 2>&1; then
        # The index may name a security revision that the archive does not serve (yet): each
        # package then falls back to the revision of the release itself.
        release=$(. /etc/os-release && echo "$VERSION_CODENAME")
        for p in "${packages[@]}"; do
            apt-get source --download-only -q "$p" >>download.log 2>&1 ||
                apt-get source --download-only -q "$p/$release" >>download.log 2>&1 || {
                cat download.log >&2; echo "apt-get source $p failed" >&2; exit 1; }
        done
    fi
)

# The newest .dsc of each package.
declare -A dsc
for p in "${packages[@]}"; do
    f=$(ls "$src_dir"/"${p}"_*.dsc 2>/dev/null | sort -V | tail -n 1)
    [ -n "$f" ] || { echo "no source package for $p" >&2; exit 1; }
    dsc[$p]=$f
done

key=$( {
    cat "${BASH_SOURCE[0]}"
    for p in "${packages[@]}"; do basename "${dsc[$p]}"; done
    i686-w64-mingw32-g++-posix --version | head -n 1
} | sha256sum | cut -c1-16)

prefix=$cache_root/deps-$key
if [ -f "$prefix/.complete" ]; then
    touch "$prefix/.used"
    echo "$prefix"
    exit 0
fi

echo "Building dependencies into $prefix" >&2
work=$cache_root/work-$key
rm -rf "$prefix" "$work"
mkdir -p "$prefix"/{lib,include,bin} "$work"/{src,build}
hdrs=$prefix/headers
mkdir -p "$hdrs"
ln -sfn /usr/include/boost "$hdrs/boost"
ln -sfn /usr/include/nlohmann "$hdrs/nlohmann"

for p in "${packages[@]}"; do
    (cd "$work/src" && dpkg-source --no-check -x "${dsc[$p]}" >/dev/null)
done
srcdir() { ls -d "$work/src/$1"-[0-9]* | head -n 1; }

cat >"$work/mingw32.cmake" <<TC
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_C_COMPILER   i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER  i686-w64-mingw32-windres)
set(CMAKE_AR           i686-w64-mingw32-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB       i686-w64-mingw32-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
TC

export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig PKG_CONFIG_PATH=
cmk=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/mingw32.cmake" -DCMAKE_BUILD_TYPE=Release
     -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" -DBUILD_SHARED_LIBS=OFF)
B=$work/build

build_luajit() {
    cd "$(srcdir luajit)/src"
    make -j"$jobs" libluajit.a HOST_CC="gcc -m32" CROSS=i686-w64-mingw32- CC=gcc-posix \
        TARGET_SYS=Windows BUILDMODE=static CCDEBUG= TARGET_CFLAGS=-DLUA_BUILD_AS_DLL
    mkdir -p "$prefix/include/luajit-2.1"
    cp lua.h lualib.h lauxlib.h luaconf.h lua.hpp luajit.h "$prefix/include/luajit-2.1/"
    cp libluajit.a "$prefix/lib/libluajit-5.1.a"
}

build_lua51() {
    cd "$(srcdir lua5.1)/src"
    mkdir -p "$B/lua51"
    printf '%s\n' lapi lcode ldebug ldo ldump lfunc lgc llex lmem lobject lopcodes lparser lstate \
        lstring ltable ltm lundump lvm lzio lauxlib lbaselib ldblib liolib lmathlib loslib ltablib \
        lstrlib loadlib linit |
        xargs -P "$jobs" -I{} i686-w64-mingw32-gcc-posix -O2 -c {}.c -o "$B/lua51/{}.o"
    i686-w64-mingw32-ar rcs "$prefix/lib/liblua5.1.a" "$B"/lua51/*.o
    mkdir -p "$prefix/include/lua5.1"
    cp lua.h luaconf.h lualib.h lauxlib.h ../etc/lua.hpp "$prefix/include/lua5.1/"
}

build_luabind() {
    cmake -S "$(srcdir luabind)" -B "$B/luabind" "${cmk[@]}" -DBUILD_TESTING=OFF \
        -DLUABIND_DYNAMIC_LINK=OFF -DLUABIND_LUA_VERSION=51 -DLUABIND_ENABLE_WARNINGS=OFF \
        -DLUA_INCLUDE_DIR="$prefix/include/luajit-2.1" -DLUA_LIBRARY="$prefix/lib/libluajit-5.1.a" \
        -DBoost_INCLUDE_DIR="$hdrs" -DBoost_NO_BOOST_CMAKE=ON
    cmake --build "$B/luabind" -j"$jobs" && cmake --install "$B/luabind"
}

build_protobuf() {
    cmake -S "$(srcdir protobuf)" -B "$B/protobuf" "${cmk[@]}" -Dprotobuf_BUILD_TESTS=OFF \
        -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_BUILD_SHARED_LIBS=OFF -Dprotobuf_WITH_ZLIB=OFF \
        -Dprotobuf_BUILD_EXAMPLES=OFF
    cmake --build "$B/protobuf" -j"$jobs" && cmake --install "$B/protobuf"
}

build_tinyxml() {
    cd "$(srcdir tinyxml)"
    mkdir -p "$B/tinyxml"
    for f in tinyxml tinyxmlparser tinyxmlerror tinystr; do
        i686-w64-mingw32-g++-posix -O2 -DTIXML_USE_STL -c $f.cpp -o "$B/tinyxml/$f.o"
    done
    i686-w64-mingw32-ar rcs "$prefix/lib/libtinyxml.a" "$B"/tinyxml/*.o
    cp tinyxml.h tinystr.h "$prefix/include/"
}

build_pugixml() {
    cmake -S "$(srcdir pugixml)" -B "$B/pugixml" "${cmk[@]}" -DPUGIXML_BUILD_TESTS=OFF
    cmake --build "$B/pugixml" -j"$jobs" && cmake --install "$B/pugixml"
}

build_ogg_vorbis() {
    cmake -S "$(srcdir libogg)" -B "$B/ogg" "${cmk[@]}" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
    cmake --build "$B/ogg" -j"$jobs" && cmake --install "$B/ogg"
    cmake -S "$(srcdir libvorbis)" -B "$B/vorbis" "${cmk[@]}" -DBUILD_TESTING=OFF
    cmake --build "$B/vorbis" -j"$jobs" && cmake --install "$B/vorbis"
}

build_curl() {
    cd "$(srcdir curl)"
    # The last two Debian patches only rename the library for the NSS and GnuTLS flavours.
    patch -R -p1 -s < debian/patches/99_nss.patch
    patch -R -p1 -s < debian/patches/90_gnutls.patch
    # HTTP stays enabled: the SMTP engine of this revision calls a header-size
    # helper that only the HTTP code defines.
    ./configure --host=i686-w64-mingw32 --prefix="$prefix" \
        CC=i686-w64-mingw32-gcc-posix AR=i686-w64-mingw32-ar RANLIB=i686-w64-mingw32-ranlib \
        --enable-static --disable-shared --disable-maintainer-mode --disable-dependency-tracking \
        --disable-debug --enable-optimize --disable-curldebug \
        --without-ssl --without-zlib --without-brotli --without-zstd --without-libpsl --without-libgsasl \
        --without-libssh2 --without-libssh --without-librtmp --without-winidn --without-libidn2 \
        --without-nghttp2 --without-ngtcp2 --without-nghttp3 --without-hyper --without-ca-bundle \
        --without-ca-path \
        --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-proxy \
        --disable-dict --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb \
        --disable-gopher --disable-mqtt --enable-smtp \
        --disable-manual --disable-libcurl-option --disable-sspi --disable-crypto-auth --disable-ntlm \
        --disable-ntlm-wb --disable-tls-srp --disable-unix-sockets --disable-cookies \
        --disable-doh --disable-mime --disable-dateparse --disable-netrc --disable-progress-meter \
        --disable-dnsshuffle --disable-alt-svc --disable-headers-api --disable-hsts --disable-websockets \
        --disable-pthreads --enable-threaded-resolver --enable-verbose --enable-ipv6
    make -C lib -j"$jobs" && make -C lib install && make -C include install && make install-pkgconfigDATA
    rm -f "$prefix/lib/libcurl.la"
}

build_pcre2() {
    # 8-bit library only, without the JIT: the matcher's limits then bound every match.
    cmake -S "$(srcdir pcre2)" -B "$B/pcre2" "${cmk[@]}" -DBUILD_STATIC_LIBS=ON -DPCRE2_BUILD_PCRE2_8=ON \
        -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF -DPCRE2_SUPPORT_JIT=OFF \
        -DPCRE2_SUPPORT_UNICODE=OFF -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
        -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBREADLINE=OFF \
        -DPCRE2_SUPPORT_LIBEDIT=OFF -DPCRE2_SHOW_REPORT=OFF
    cmake --build "$B/pcre2" -j"$jobs" && cmake --install "$B/pcre2"
}

build_gtest() {
    cmake -S "$(srcdir googletest)" -B "$B/gtest" "${cmk[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
    cmake --build "$B/gtest" -j"$jobs" && cmake --install "$B/gtest"
}

run_chain() {
    local name=$1; shift
    local log=$work/$name.log
    ( set -e; for step in "$@"; do "$step"; done ) >"$log" 2>&1 || {
        echo "dependency chain '$name' failed; last lines of $log:" >&2
        tail -n 40 "$log" >&2
        return 1
    }
}

pids=()
run_chain curl build_curl & pids+=($!)
run_chain protobuf build_protobuf & pids+=($!)
run_chain gtest build_gtest & pids+=($!)
run_chain lua build_luajit build_luabind build_lua51 & pids+=($!)
run_chain xml build_ogg_vorbis build_pugixml build_tinyxml & pids+=($!)
run_chain pcre2 build_pcre2 & pids+=($!)
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || exit 1

rm -rf "$work"
touch "$prefix/.complete" "$prefix/.used"
# Several clones on one machine may build against different prefixes at once: only a prefix
# that was neither completed nor asked for in two weeks is stale (the lock keeps one that is
# being built out of here).
for old in "$cache_root"/deps-*; do
    [ "$old" = "$prefix" ] && continue
    [ -n "$(find "$old" -maxdepth 1 \( -name .used -o -name .complete \) -mtime -14)" ] || rm -rf "$old"
done
echo "$prefix"
