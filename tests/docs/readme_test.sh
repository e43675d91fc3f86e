#!/usr/bin/env bash
# The operator's guide against what it describes: the install line names the
# .deb where scripts/package leaves it, every simulator an example starts in
# the background is stopped again, and the window's frames are described in
# the order console/main_window.ui puts them on screen.
set -euo pipefail
cd "$(dirname "$0")/../.."

readonly readme=README.md
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what" >&2
        failed=1
    fi
}

# scripts/package builds in $build_dir and has CPack write dist/, with
# Debian's file name for the package.
build_dir=$(sed -n 's/^build_dir=//p' scripts/package)
version=$(sed -n 's/^project(rv7316e-tool VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[[ -n "$build_dir" && -n "$version" ]] || { echo "FAILED: cannot read scripts/package or CMakeLists.txt" >&2; exit 1; }
check "the install line names $build_dir/dist/rv7316e-tool_${version}_<arch>.deb" \
    grep -qE "^sudo apt install \./${build_dir//./\\.}/dist/rv7316e-tool_${version//./\\.}_[a-z0-9]+\.deb\$" "$readme"

# In every shell example, a simulator started with & is followed by a kill.
simulators_stopped() {
    awk '/^```/ { if (running) unstopped = 1; running = 0; next }
         /^rv7316e-sim .*&$/ { running = 1 }
         /^kill / { running = 0 }
         END { exit unstopped }' "$readme"
}
check "every simulator an example starts is stopped" simulators_stopped

# The frames of the form, left column first, each column from the top: by x,
# then by y.
frames_on_screen() {
    awk '/<widget class="QGroupBox"/ { frame = 1; x = ""; y = ""; next }
         frame && /<x>/ && x == "" { gsub(/[^0-9]/, ""); x = $0; next }
         frame && /<y>/ && y == "" { gsub(/[^0-9]/, ""); y = $0; next }
         frame && /<string>/ { sub(/.*<string>/, ""); sub(/<\/string>.*/, ""); print x, y, $0; frame = 0 }' \
        console/main_window.ui | sort -n -k1,1 -k2,2 | cut -d' ' -f3-
}
frames_in_readme() {
    local title
    while read -r title; do
        grep -n -m1 -F "**$title (" "$readme" | cut -d: -f1
    done < <(frames_on_screen)
}
in_order() { sort -n -c <<<"$1"; }
lines=$(frames_in_readme)
check "the README describes the four frames" test "$(wc -l <<<"$lines")" -eq 4
check "the frames are described in their order on screen ($(frames_on_screen | paste -sd, -))" in_order "$lines"

(( failed == 0 )) || exit 1
