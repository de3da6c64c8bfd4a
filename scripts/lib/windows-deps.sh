# The libraries the Windows build needs and Debian does not package for MinGW: libjpeg-turbo,
# libxlsxwriter and Qt's qtbase, cross-built from Debian's own source packages and kept in a cache
# folder outside the checkout. Sourced by scripts/build-windows-deps (and the scripts that need the
# libraries); needs scripts/lib/packages.sh first.
#
# The cache: ${NORVEL_WINDOWS_CACHE:-/var/cache/norvel-windows}/<source>-<version>-gcc<version>-r<N>/,
# one install prefix per library, complete when its file .complete exists (written last). A new
# Debian version of a source, another MinGW compiler or another recipe here (WINDOWS_DEPS_RECIPE)
# means another folder; an older one is left alone.

NORVEL_WINDOWS_PACKAGES=(mingw-w64 gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
                         mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 msitools dpkg-dev cmake ninja-build
                         qt6-base-dev-tools qt6-base-dev pkg-config ca-certificates)
NORVEL_WINDOWS_TRIPLET=x86_64-w64-mingw32
# Bump when the way a library is built here changes: every library is then built again.
WINDOWS_DEPS_RECIPE=1
# Debian source packages, in the order they are built.
WINDOWS_DEPS_SOURCES=(libjpeg-turbo libxlsxwriter qt6-base)

windows_deps_cache() { echo "${NORVEL_WINDOWS_CACHE:-/var/cache/norvel-windows}"; }

# windows_deps_check_cache: the libraries in the cache end up in the programs, so the cache folder
# and every folder above it must belong to root and be writable by nobody else.
windows_deps_check_cache() {
    local d
    d=$(windows_deps_cache)
    case $d in /*) ;; *) echo "norvel: NORVEL_WINDOWS_CACHE must be an absolute path: $d" >&2; return 1 ;; esac
    while :; do
        if [ -e "$d" ] || [ -L "$d" ]; then
            if [ -L "$d" ] || [ "$(stat -c '%u' "$d")" != 0 ] || [ $(( 0$(stat -c '%a' "$d") & 022 )) -ne 0 ]; then
                echo "norvel: refusing the cache folder: $d is a link, or another user may change it" >&2
                return 1
            fi
        fi
        [ "$d" = / ] && break
        d=$(dirname "$d")
    done
}

# windows_deps_ensure_deb_src: apt-get source needs a deb-src entry for the mirror the machine
# installs from. Adds one for each deb822 stanza of /etc/apt/sources.list.d/debian.sources (Debian
# 12) or each "deb" line of /etc/apt/sources.list that has none; prints whether it did.
windows_deps_ensure_deb_src() {
    local out=/etc/apt/sources.list.d/norvel-deb-src.sources
    local have=0
    if grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        have=1
    fi
    [ "$have" = 1 ] && return 0
    local tmp
    tmp=$(mktemp)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # Each stanza again with Types: deb-src (comments dropped).
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ {
                 n = split($0, l, "\n"); s = ""
                 for (i = 1; i <= n; i++) {
                     if (l[i] ~ /^#/) continue
                     if (l[i] ~ /^Types:/) l[i] = "Types: deb-src"
                     s = s l[i] "\n"
                 }
                 printf "%s\n", s
             }' /etc/apt/sources.list.d/debian.sources >"$tmp"
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' /etc/apt/sources.list >"$tmp.list"
        if [ -s "$tmp.list" ]; then
            install -m 0644 "$tmp.list" /etc/apt/sources.list.d/norvel-deb-src.list
            echo "norvel: added the source lines /etc/apt/sources.list.d/norvel-deb-src.list" >&2
        fi
        rm -f "$tmp.list"
    fi
    if [ -s "$tmp" ]; then
        install -m 0644 "$tmp" "$out"
        echo "norvel: added the source entries $out (the mirrors of debian.sources)" >&2
    fi
    rm -f "$tmp"
    apt-get update -qq >/dev/null
}

# windows_deps_version SOURCE: the newest version of a Debian source package apt knows.
windows_deps_version() {
    apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -V | tail -n1
}

# windows_deps_gcc: the version of the MinGW C++ compiler, part of every cache key.
windows_deps_gcc() { "$NORVEL_WINDOWS_TRIPLET-g++-posix" -dumpfullversion 2>/dev/null || echo unknown; }

# windows_deps_key SOURCE: the name of SOURCE's folder in the cache (no epoch in it).
windows_deps_key() {
    local v
    v=$(windows_deps_version "$1")
    [ -n "$v" ] || { echo "norvel: apt knows no source package $1 (no deb-src entry?)" >&2; return 1; }
    echo "$1-${v#*:}-gcc$(windows_deps_gcc)-r$WINDOWS_DEPS_RECIPE"
}

# windows_deps_prefixes: the prefixes of the three libraries, separated by ';' (for
# -DNORVEL_WINDOWS_PREFIX= of cmake/mingw-w64-x86_64.cmake). Fails when one is not complete.
windows_deps_prefixes() {
    local s k list=()
    for s in "${WINDOWS_DEPS_SOURCES[@]}"; do
        k=$(windows_deps_key "$s") || return 1
        [ -f "$(windows_deps_cache)/$k/.complete" ] || { echo "norvel: $s is not built yet ($(windows_deps_cache)/$k)" >&2; return 1; }
        list+=("$(windows_deps_cache)/$k")
    done
    local IFS=';'
    echo "${list[*]}"
}

windows_deps_now() { date +%s; }
windows_deps_took() { local s=$(( $(windows_deps_now) - $1 )); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

# windows_deps_fetch SOURCE VERSION DIR: unpacks Debian's source of SOURCE (patches applied) into
# DIR/src and prints the path.
windows_deps_fetch() {
    local src=$1 ver=$2 dir=$3
    rm -rf "$dir" && mkdir -p "$dir/dl"
    (cd "$dir/dl" && apt-get source -qq --download-only "$src=$ver" >/dev/null 2>"$dir/apt-source.err") || {
        cat "$dir/apt-source.err" >&2; return 1; }
    # (apt checked the files against the signed archive; dpkg-source's complaint that it has no key
    # for the uploader's signature is noise.)
    dpkg-source -q -x "$dir"/dl/*.dsc "$dir/src" >/dev/null 2>"$dir/dpkg-source.err" || {
        cat "$dir/dpkg-source.err" >&2; return 1; }
    rm -rf "$dir/dl"
    echo "$dir/src"
}

# The cross-build of each library: windows_deps_build_<source> SRC BUILD PREFIX. The steps are
# chained with && because the caller tests the status, and set -e does not act there.
# Everything is built at the lowest priority, two jobs at a time (the machine's cores are shared).
WINDOWS_DEPS_JOBS=${NORVEL_WINDOWS_JOBS:-2}
windows_deps_cmake() { nice -n 19 cmake "$@"; }

windows_deps_build_libjpeg-turbo() {
    local src=$1 build=$2 prefix=$3
    # No SIMD: its assembly needs nasm and is not what the program's speed depends on.
    windows_deps_cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DENABLE_SHARED=ON -DENABLE_STATIC=ON &&
        windows_deps_cmake --build "$build" -j"$WINDOWS_DEPS_JOBS" &&
        windows_deps_cmake --install "$build"
}

windows_deps_build_libxlsxwriter() {
    local src=$1 build=$2 prefix=$3
    # USE_STANDARD_TMPFILE stays off: msvcrt's tmpfile() creates its file in the root of the
    # current drive, where a user may not write; the library's own code uses the temp folder.
    # A static library, so that the programs need no further DLL for it (zlib comes from Debian).
    windows_deps_cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DUSE_STANDARD_TMPFILE=OFF -DUSE_SYSTEM_MINIZIP=OFF -DBUILD_SHARED_LIBS=OFF \
        -DBUILD_TESTS=OFF -DBUILD_EXAMPLES=OFF &&
        windows_deps_cmake --build "$build" -j"$WINDOWS_DEPS_JOBS" &&
        windows_deps_cmake --install "$build"
}

windows_deps_build_qt6-base() {
    local src=$1 build=$2 prefix=$3
    # Core, Gui, Widgets, Sql with the ODBC driver only, and Test, as DLLs. The host's Qt tools
    # (moc, rcc, uic: qt6-base-dev-tools, the same 6.4.2) do the generating. Debian's +dfsg source
    # has no wintab.h, so no tablet events. No D-Bus, OpenGL, Vulkan, network, XML, printing; no
    # JPEG or GIF image plugins (the program decodes its JPEG with libjpeg itself). Direct2D stays:
    # without it qtbase 6.4 leaves out the DirectWrite font database that the windows platform
    # plugin still links against.
    windows_deps_cmake -S "$src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=ON \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF -DQT_BUILD_MANUAL_TESTS=OFF \
        -DFEATURE_pkg_config=OFF -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_direct2d=ON \
        -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_sql=ON -DFEATURE_testlib=ON \
        -DFEATURE_network=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF \
        -DFEATURE_tabletevent=OFF -DFEATURE_sql_odbc=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_psql=OFF \
        -DFEATURE_sql_mysql=OFF -DFEATURE_sql_oci=OFF -DFEATURE_sql_db2=OFF -DFEATURE_sql_ibase=OFF &&
        windows_deps_cmake --build "$build" -j"$WINDOWS_DEPS_JOBS" &&
        windows_deps_cmake --install "$build"
}

# windows_deps_build_all: builds every library whose cache folder is not complete, each step
# timed; stops at the first that fails, naming it.
windows_deps_build_all() {
    local cache s k ver t0 t work prefix log total
    cache=$(windows_deps_cache)
    total=$(windows_deps_now)
    t0=$(windows_deps_now)
    install_packages "${NORVEL_WINDOWS_PACKAGES[@]}"
    windows_deps_ensure_deb_src
    echo "norvel: step packages and source entries: $(windows_deps_took "$t0")" >&2
    windows_deps_check_cache
    install -d -m 0755 "$cache"
    for s in "${WINDOWS_DEPS_SOURCES[@]}"; do
        k=$(windows_deps_key "$s")
        ver=$(windows_deps_version "$s")
        prefix=$cache/$k
        if [ -f "$prefix/.complete" ]; then
            echo "norvel: $s $ver: already built in $prefix" >&2
            continue
        fi
        work=$cache/build/$k
        log=$cache/build/$k.log
        echo "norvel: $s $ver: building into $prefix (log $log)" >&2
        rm -rf "$prefix"
        mkdir -p "$cache/build"
        t=$(windows_deps_now)
        local srcdir
        # A build that failed or was stopped leaves its folder: the next attempt goes on from there.
        if [ -f "$work/.unpacked" ]; then
            srcdir=$work/src
            echo "norvel: step $s: going on with the earlier attempt's build folder $work" >&2
        else
            srcdir=$(windows_deps_fetch "$s" "$ver" "$work") || {
                echo "norvel: step $s: fetching the source failed" >&2; return 1; }
            touch "$work/.unpacked"
            echo "norvel: step $s fetch and unpack: $(windows_deps_took "$t")" >&2
        fi
        t=$(windows_deps_now)
        if ! "windows_deps_build_$s" "$srcdir" "$work/build" "$prefix" >"$log" 2>&1; then
            echo "norvel: step $s build failed after $(windows_deps_took "$t"); the end of $log:" >&2
            tail -n 30 "$log" >&2
            return 1
        fi
        echo "$s $ver $(date -u +%FT%TZ)" >"$prefix/.complete"
        rm -rf "$work"
        echo "norvel: step $s build and install: $(windows_deps_took "$t")" >&2
    done
    echo "norvel: the Windows libraries are ready in $cache ($(windows_deps_took "$total") in all)" >&2
}
