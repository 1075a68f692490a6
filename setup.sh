#!/usr/bin/env bash
# Sets up a Debian 12 machine for the project, builds it, then runs it or its tests.
#   ./setup.sh run    install what is missing, build, start the program
#   ./setup.sh test   install what is missing, build twice (plain and sanitized), run every test,
#                     then build the page fetch tests with ThreadSanitizer and run them,
#                     fuzz every parser briefly, then build the Debian package and check it
#   ./setup.sh package install what is missing, build the Debian package build-deb/zanbo_*.deb
set -euo pipefail
cd "$(dirname "$0")"

packages=(
    g++ cmake ninja-build pkg-config ca-certificates
    qt6-base-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libicu-dev libgumbo-dev
    libsqlite3-dev libcli11-dev libzip-dev libzstd-dev nlohmann-json3-dev libnotify-dev
    libopencc-dev libopencc-data
    libgtest-dev libcpp-httplib-dev libbenchmark-dev clang libclang-rt-14-dev
    desktop-file-utils appstream librsvg2-bin lintian dpkg-dev file curl
    fonts-wqy-zenhei xvfb xauth time
)

# Only the test command validates books, and epubcheck brings a Java runtime; the desktop notice
# is tested on a session bus of the test's own, and the update units are checked by systemd.
test_packages=(epubcheck default-jre-headless dbus-daemon systemd)

install_missing_packages() {  # install_missing_packages [extra packages...]
    local missing=()
    for package in "${packages[@]}" "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

jobs=$(nproc 2>/dev/null || echo 2)

build() {  # build DIR [cmake options...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_tests() {  # run_tests DIR [ctest options...]
    local dir=$1
    shift
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300 "$@"
}

# A Release build packed by CPack; prints the .deb's path.
build_package() {
    local dir=build-deb buildflags=(env DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags)
    # Debian's hardening flags, as dpkg-buildpackage would give them.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZANBO_WITH_BENCH=OFF \
        -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "-DCMAKE_CXX_FLAGS=$("${buildflags[@]}" --get CPPFLAGS) $("${buildflags[@]}" --get CXXFLAGS)" \
        "-DCMAKE_EXE_LINKER_FLAGS=$("${buildflags[@]}" --get LDFLAGS)" >/dev/null
    cmake --build "$dir" -j "$jobs" --target installed_files >&2
    rm -f "$dir"/zanbo_*.deb
    (cd "$dir" && cpack -G DEB >&2)
    ls "$dir"/zanbo_*.deb
}

# The control fields a user's apt relies on, no maintainer scripts, and no lintian error.
check_package() {  # check_package DEB
    local deb=$1 version depends library
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-deb/CMakeCache.txt)
    [ "$(dpkg-deb -f "$deb" Package)" = zanbo ] || { echo "$deb: Package is not zanbo" >&2; return 1; }
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
        { echo "$deb: Version is not $version" >&2; return 1; }
    depends=$(dpkg-deb -f "$deb" Depends)
    for library in libqt6widgets6 libcurl4 libgumbo1 libzip4 libzstd1 libnotify4; do
        grep -Eq "(^|, )$library( |,|$)" <<<"$depends" ||
            { echo "$deb: Depends lacks $library: $depends" >&2; return 1; }
    done
    if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq '(pre|post)(inst|rm)$'; then
        echo "$deb: has maintainer scripts" >&2
        return 1
    fi
    lintian --fail-on error --info "$deb"
}

# systemd's own check of the daily update units the package ships, on a copy of its files: the
# service's program is the copy's zanbo-cli, and its manual page the copy's.
check_update_units() {  # check_update_units DEB
    local deb=$1 root status=0
    root=$(mktemp -d)
    dpkg-deb -x "$deb" "$root"
    mkdir -m 700 "$root/runtime"
    sed -i "s|^ExecStart=/usr/|ExecStart=$root/usr/|" "$root/usr/lib/systemd/user/zanbo-update.service"
    XDG_RUNTIME_DIR=$root/runtime MANPATH=$root/usr/share/man systemd-analyze verify --user \
        "$root/usr/lib/systemd/user/zanbo-update.service" \
        "$root/usr/lib/systemd/user/zanbo-update.timer" || status=$?
    rm -rf "$root"
    return "$status"
}

case "${1:-}" in
run)
    install_missing_packages
    build build -DCMAKE_BUILD_TYPE=Release -DZANBO_WITH_BENCH=OFF
    exec ./build/app/zanbo
    ;;
test)
    install_missing_packages "${test_packages[@]}"
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests build
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
    build build-asan -DCMAKE_BUILD_TYPE=Debug "-DZANBO_SANITIZE=address;undefined" \
        -DZANBO_WITH_BENCH=OFF
    run_tests build-asan
    # The page fetch has threads of its own, and so has the conversion of a book's words: a race
    # check of their tests and of the Preload, which works on one page while the next downloads.
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizer/tsan.supp
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANBO_SANITIZE=thread \
        -DZANBO_WITH_GUI=OFF -DZANBO_WITH_BENCH=OFF >/dev/null
    cmake --build build-tsan -j "$jobs" --target page_fetch_test curl_transfer_test \
        redirect_chain_test response_cache_test book_index_test chapter_preload_test \
        chapter_view_export_test request_pacing_test certificate_mismatch_test \
        kept_chapter_pages_test https_proxy_test chinese_conversion_test book_file_writing_test \
        converted_text_stream_test
    run_tests build-tsan -R \
        '^(Page(Fetch|Transfer)|CachedFetch|ResponseCacheTest|BookWorkflowTest|RequestPacingTest|CertificateMismatch|KeptChapterPages|HttpsProxy|ChineseConversionTest|BookFileWritingTest|ConvertedTextStreamTest)\.'
    # Every parser's fuzz target over its seeds, then 20 s of fuzzing each (fuzz/run.sh for more).
    fuzz/run.sh 20
    deb=$(build_package)
    check_package "$deb"
    check_update_units "$deb"
    ;;
package)
    install_missing_packages
    build_package
    ;;
*)
    echo "usage: $0 run|test|package" >&2
    exit 2
    ;;
esac
