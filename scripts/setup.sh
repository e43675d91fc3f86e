# Shared by scripts/run and scripts/test: make sure the Debian packages the
# build needs are present. Installs what is missing when run as root;
# otherwise prints the exact install line and stops.

RV_PACKAGES=(
    cmake g++ make pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-charts-dev libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev libfuzzer-14-dev
    fonts-noto-cjk fonts-dejavu-core qt6-translations-l10n mbpoll
    desktop-file-utils appstream dpkg-dev lintian file xvfb xdotool
)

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
        echo "  sudo apt-get install -y ${missing[*]}" >&2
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
