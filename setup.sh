#!/usr/bin/env bash
# Sets up a Debian 12 machine for the project, builds it, then runs it or its tests.
#   ./setup.sh run    install what is missing, build, start the program
#   ./setup.sh test   install what is missing, build twice (plain and sanitized), run every test,
#                     then build the page fetch tests with ThreadSanitizer and run them
set -euo pipefail
cd "$(dirname "$0")"

packages=(
    g++ cmake ninja-build pkg-config ca-certificates
    qt6-base-dev libcurl4-openssl-dev libssl-dev zlib1g-dev libicu-dev libgumbo-dev
    libsqlite3-dev libcli11-dev
    libgtest-dev libcpp-httplib-dev libbenchmark-dev clang libclang-rt-14-dev
    desktop-file-utils appstream librsvg2-bin lintian dpkg-dev file curl
    fonts-wqy-zenhei xvfb xauth
)

install_missing_packages() {
    local missing=()
    for package in "${packages[@]}"; do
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

case "${1:-}" in
run)
    install_missing_packages
    build build -DCMAKE_BUILD_TYPE=Release -DZANBO_WITH_BENCH=OFF
    exec ./build/app/zanbo
    ;;
test)
    install_missing_packages
    build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_tests build
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizer/lsan.supp:print_suppressions=0
    build build-asan -DCMAKE_BUILD_TYPE=Debug "-DZANBO_SANITIZE=address;undefined" \
        -DZANBO_WITH_BENCH=OFF
    run_tests build-asan
    # The page fetch is the only code with threads of its own: a race check of its tests.
    export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZANBO_SANITIZE=thread \
        -DZANBO_WITH_GUI=OFF -DZANBO_WITH_BENCH=OFF >/dev/null
    cmake --build build-tsan -j "$jobs" --target page_fetch_test page_transfer_test
    run_tests build-tsan -R '^Page(Fetch|Transfer)\.'
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
