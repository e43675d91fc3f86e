# Shared by the scripts: make sure the Debian packages a job needs are
# present. Installs what is missing when run as root; otherwise prints the
# exact install line and stops.
#
# Everything is installed without Recommends, so every package a job needs
# is named here or is a hard dependency of one named here;
# tests/setup/package_closure_test.sh checks that against what the build
# really reads.

# Building the programs, running them on a display and packaging them
# (scripts/run, scripts/package, the screenshots).
RV_RUN_PACKAGES=(
    cmake g++ make pkg-config dpkg-dev file
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev qt6-svg-dev libqt6opengl6-dev libgl-dev
    fonts-noto-cjk fonts-dejavu-core qt6-translations-l10n
    libmosquitto-dev
)

# Only the tests, the fuzzing, the benchmarks and the package's lint need
# these; scripts/test installs both lists.
RV_TEST_PACKAGES=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev libfuzzer-14-dev
    mbpoll python3 python3-jinja2
    desktop-file-utils appstream lintian systemd
    mosquitto mosquitto-clients openssl
    xvfb xauth xdotool
)

# A headless machine runs the window under xvfb-run, which needs xauth.
RV_DISPLAY_PACKAGES=(xvfb xauth)

rv_missing_packages() {
    local pkg status
    for pkg in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || printf '%s\n' "$pkg"
    done
}

rv_ensure_packages() {
    local missing
    mapfile -t missing < <(rv_missing_packages "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0
    if [[ $(id -u) -ne 0 ]]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    if ! apt-get install -y --no-install-recommends "${missing[@]}"; then
        apt-get update
        apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

rv_jobs() {
    nproc 2>/dev/null || echo 2
}

# rv_answer_help SCRIPT ARGS...: prints the script's opening comment (its
# usage) and exits when the arguments ask for help.
rv_answer_help() {
    local script=$1
    shift
    local arg
    for arg in "$@"; do
        if [[ "$arg" == "-h" || "$arg" == "--help" ]]; then
            sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$script"
            exit 0
        fi
    done
}

# rv_no_arguments SCRIPT ARGS...: stops with the usage hint when a script
# that takes no arguments is given some.
rv_no_arguments() {
    local script=$1
    shift
    if [[ $# -gt 0 ]]; then
        echo "${script#./}: unexpected argument '$1'; see ${script#./} --help" >&2
        exit 2
    fi
}
