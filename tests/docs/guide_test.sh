#!/usr/bin/env bash
# The guide against what it describes: the README's install line names the
# .deb where scripts/package leaves it, every simulator an example of any
# page starts in the background is stopped again, the window's page
# describes its frames in the order console/main_window.ui puts them on
# screen, the README stays a landing page, and every link between the pages
# leads to a file the package installs beside them (and a heading there).
set -euo pipefail
cd "$(dirname "$0")/../.."

readonly readme=README.md
readonly window_page=docs/window.md
readonly max_readme_lines=300
pages=("$readme" docs/*.md)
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
         END { exit unstopped }' "$1"
}
for page in "${pages[@]}"; do
    check "every simulator an example of $page starts is stopped" simulators_stopped "$page"
done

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
        grep -n -m1 -F "**$title (" "$window_page" | cut -d: -f1
    done < <(frames_on_screen)
}
in_order() { sort -n -c <<<"$1"; }
lines=$(frames_in_readme)
check "$window_page describes the four frames" test "$(wc -l <<<"$lines")" -eq 4
check "the frames are described in their order on screen ($(frames_on_screen | paste -sd, -))" in_order "$lines"

check "the README has at most $max_readme_lines lines" test "$(wc -l <"$readme")" -le "$max_readme_lines"

# Every relative link of a page, [text](target) or ![alt](image), names a
# file that the package installs with the pages (README.md, docs/), so the
# link works on GitHub and in /usr/share/doc/rv7316e-tool/ alike; a #part
# names a heading of that page as GitHub spells its anchors.
broken_links() {
    python3 - "$@" <<'PYTHON'
import os, re, sys

def anchors(path):
    found, in_code = set(), False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            title = line.lstrip("#").strip().lower()
            slug = "".join(c for c in title if c.isalnum() or c in " -_").replace(" ", "-")
            found.add(slug)
    return found

broken = 0
for page in sys.argv[1:]:
    text = re.sub(r"```.*?```", "", open(page, encoding="utf-8").read(), flags=re.S)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"[a-z]+:", target):
            continue
        path, _, part = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
        installed = resolved == "README.md" or resolved.startswith("docs" + os.sep)
        if not installed or not os.path.isfile(resolved):
            print(f"{page}: {target} names no page of the guide", file=sys.stderr)
            broken = 1
        elif part and resolved.endswith(".md") and part not in anchors(resolved):
            print(f"{page}: {target} names no heading of {resolved}", file=sys.stderr)
            broken = 1
sys.exit(broken)
PYTHON
}
check "every relative link of ${pages[*]} leads to a page or image of the guide" broken_links "${pages[@]}"

(( failed == 0 )) || exit 1
