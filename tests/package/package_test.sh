#!/usr/bin/env bash
# Builds the Debian package and checks what a fresh machine would get from
# it: the file list, the dependencies, lintian's verdict, the licence,
# changelog and manual pages, hardened and stripped programs, valid desktop
# metadata and icons, programs that find every library, a command line that
# answers without a display, a tool that starts offscreen and opens
# the port of a simulated sensor, and one read clicked on X11 (Xvfb) that
# the simulator answers. Everything runs from the unpacked package in a
# temporary root, never from the build tree.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/support/xwd_screen.sh

readonly app_id=io.github.tarvo.rv7316e_tool
readonly monitor_id=io.github.tarvo.rv7316e_monitor
readonly icon_sizes=(16 24 32 48 64 128 256)

root=$(mktemp -d)
pids=()
# Stops the children last started first (the window before its X server).
cleanup() {
    local i
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$root"
}
trap cleanup EXIT

passed=0
fail() {
    echo "FAILED: $*" >&2
    echo "package: $passed passed, 1 failed"
    exit 1
}
ok() {
    echo "ok: $*"
    passed=$(( passed + 1 ))
}

# Polls a condition every 0.1 s for at most $1 seconds.
wait_until() {
    local limit=$(( $1 * 10 )) i
    shift
    for (( i = 0; i < limit; i++ )); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

deb=$(scripts/package | tail -n 1)
[[ -f "$deb" ]] || fail "scripts/package printed no .deb path"
ok "built $deb"

# Exactly the installed files, nothing from the build tree.
readonly programs=(rv7316e-tool rv7316e-monitor rv7316e-sim rv7316e-cli)
expected=(
    "./usr/share/applications/$app_id.desktop"
    "./usr/share/applications/$monitor_id.desktop"
    ./usr/share/doc/rv7316e-tool/changelog.gz
    ./usr/share/doc/rv7316e-tool/copyright
    ./usr/share/lintian/overrides/rv7316e-tool
    "./usr/lib/systemd/system/rv7316e-poll@.service"
    ./usr/share/doc/rv7316e-tool/examples/poll.conf
    ./usr/share/doc/rv7316e-tool/examples/mosquitto/farm.conf
    ./usr/share/doc/rv7316e-tool/examples/mosquitto/bridge.conf
    ./usr/share/doc/rv7316e-tool/examples/mosquitto/mosquitto-limits.conf
    "./usr/share/metainfo/$app_id.metainfo.xml"
    "./usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    "./usr/share/icons/hicolor/scalable/apps/$monitor_id.svg"
)
for size in "${icon_sizes[@]}"; do
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
    expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$monitor_id.png")
done
for program in "${programs[@]}"; do
    expected+=("./usr/bin/$program" "./usr/share/man/man1/$program.1.gz")
done
# The guide: the README and every page and picture of docs/, as they lie in
# the checkout.
for page in README.md docs/*.md docs/*.png; do
    expected+=("./usr/share/doc/rv7316e-tool/$page")
done
actual=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
if ! diff <(printf '%s\n' "${expected[@]}" | sort) <(printf '%s\n' "$actual"); then
    fail "package file list differs from the install rules (< expected, > packaged)"
fi
ok "file list"

depends=$(dpkg-deb -f "$deb" Depends)
for dep in fonts-noto-cjk fonts-dejavu-core qt6-translations-l10n libqt6widgets6 libqt6serialport6 libqt6network6 libqt6charts6 libc6; do
    [[ ",$depends," =~ [,\ ]$dep[\ ,\(] ]] || fail "Depends lacks $dep: $depends"
done
ok "Depends: $depends"

# The long description is one-space indented text; two spaces would make
# package managers show it as preformatted lines.
description=$(dpkg-deb -f "$deb" Description)
[[ $(wc -l <<<"$description") -gt 1 ]] || fail "Description has no long text"
if grep -n '^  ' <<<"$description"; then
    fail "Description has preformatted lines"
fi
ok "Description"

# Errors and warnings fail; the informational tags are shown.
if ! lintian_report=$(lintian --fail-on error,warning --display-info "$deb" 2>"$root/lintian.err"); then
    fail "lintian: $lintian_report $(cat "$root/lintian.err")"
fi
if grep -E '^[EW]: ' <<<"$lintian_report"; then
    fail "lintian reports errors or warnings"
fi
ok "lintian: ${lintian_report:-no tags}"

# Hardened as Debian builds its packages: every compilation fortified and
# stack-protected, programs linked with read-only relocations and immediate
# binding, stripped of symbols and of the compiler's .comment and .note.
commands=build/package/compile_commands.json
[[ -s "$commands" ]] || fail "no $commands from scripts/package"
for flag in -D_FORTIFY_SOURCE=2 -fstack-protector-strong; do
    unflagged=$(grep '"command"' "$commands" | grep -cvF -- "$flag" || true)
    [[ "$unflagged" == 0 ]] || fail "$unflagged compilations lack $flag"
done

dpkg-deb -x "$deb" "$root"
for program in "${programs[@]}"; do
    binary="$root/usr/bin/$program"
    # Each listing is read whole before it is searched: grep -q leaving a pipe
    # early would end the lister with SIGPIPE, which pipefail counts as a
    # failure.
    grep -q 'BIND_NOW' <<<"$(readelf -d "$binary")" || fail "$program is not linked with -z now"
    grep -q 'GNU_RELRO' <<<"$(readelf -lW "$binary")" || fail "$program has no read-only relocations"
    grep -q '__stack_chk_fail' <<<"$(nm -D --undefined-only "$binary")" || fail "$program has no stack protector"
    if readelf -SW "$binary" | grep -E '\.(comment|note|symtab) '; then
        fail "$program is not stripped"
    fi
done
ok "programs hardened and stripped"

# The poller's template unit as systemd reads it: an instance of it checked
# by systemd-analyze verify against the packaged program and manual page
# (the unit's copy names the unpacked program, which verify looks for).
unit="$root/usr/lib/systemd/system/rv7316e-poll@.service"
mkdir -p "$root/unit-check"
sed "s|/usr/bin/rv7316e-cli|$root/usr/bin/rv7316e-cli|" "$unit" >"$root/unit-check/rv7316e-poll@.service"
if ! verified=$(MANPATH="$root/usr/share/man" systemd-analyze verify "$root/unit-check/rv7316e-poll@.service" 2>&1) ||
    [[ -n "$verified" ]]; then
    fail "systemd-analyze verify rv7316e-poll@.service: $verified"
fi
for setting in DynamicUser=yes SupplementaryGroups=dialout 'StateDirectory=rv7316e/%i' Restart=on-failure \
    ProtectSystem=strict ProtectHome=yes NoNewPrivileges=yes PrivateTmp=yes \
    'RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6' 'EnvironmentFile=/etc/rv7316e/%i.conf'; do
    grep -qxF -- "$setting" "$unit" || fail "rv7316e-poll@.service lacks $setting"
done
ok "rv7316e-poll@.service verified by systemd-analyze"

# Where the unit's output goes, as systemd resolves it: the last assignment
# of a setting wins, an empty one restores its default, StandardOutput
# defaults to the journal and inherit reads as the null standard input, and
# StandardError left out, empty or inherit takes standard output's target.
unit_streams() {
    local out='' err='' line key value
    while IFS= read -r line; do
        [[ "$line" =~ ^(StandardOutput|StandardError)=(.*)$ ]] || continue
        key=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
        if [[ "$key" == StandardOutput ]]; then out=$value; else err=$value; fi
    done <"$1"
    [[ -z "$out" ]] && out=journal
    [[ "$out" == inherit ]] && out=null
    [[ -z "$err" || "$err" == inherit ]] && err=$out
    echo "$out $err"
}
# The resolver's own rows, each a unit fragment and what it gives.
streams_cases=(
    $'StandardOutput=null|null null'
    $'StandardOutput=null\nStandardError=journal|null journal'
    $'StandardOutput=null\nStandardError=inherit|null null'
    $'StandardOutput=null\nStandardError=journal\nStandardError=|null null'
    $'StandardError=journal\nStandardOutput=inherit|null journal'
    $'StandardOutput=journal|journal journal'
)
for row in "${streams_cases[@]}"; do
    printf '%s\n' "${row%|*}" >"$root/streams.service"
    [[ "$(unit_streams "$root/streams.service")" == "${row##*|}" ]] ||
        fail "unit_streams reads '${row%|*}' as '$(unit_streams "$root/streams.service")', not '${row##*|}'"
done
read -r unit_stdout unit_stderr <<<"$(unit_streams "$unit")"
[[ "$unit_stdout" == null ]] || fail "rv7316e-poll@.service sends standard output to $unit_stdout, not null"
[[ "$unit_stderr" == journal ]] ||
    fail "rv7316e-poll@.service sends standard error to $unit_stderr, not the journal"
ok "rv7316e-poll@.service: standard output discarded, standard error to the journal"

# The farm broker's examples as they are in the checkout (their settings are
# tested against mosquitto in tests/mqtt/farm_broker_test.py), and the
# drop-in a [Service] section that raises the descriptor limit.
examples="$root/usr/share/doc/rv7316e-tool/examples/mosquitto"
for example in farm.conf bridge.conf mosquitto-limits.conf; do
    cmp -s "$examples/$example" "packaging/mosquitto/$example" || fail "examples/mosquitto/$example differs from the checkout's"
done
[[ "$(grep -v '^#' "$examples/mosquitto-limits.conf")" == $'[Service]\nLimitNOFILE=65536' ]] ||
    fail "mosquitto-limits.conf is not a [Service] drop-in setting LimitNOFILE=65536"
# The drop-in as systemd reads it beside Debian's mosquitto.service: it adds
# no complaint to those of the unit itself (a misspelt key would).
service=/lib/systemd/system/mosquitto.service
[[ -f "$service" ]] || fail "no $service: the mosquitto package is missing"
units="$root/mosquitto-units"
mkdir -p "$units/mosquitto.service.d"
cp "$service" "$units/"
verify_mosquitto() { SYSTEMD_UNIT_PATH="$units:" systemd-analyze verify "$units/mosquitto.service" 2>&1 || true; }
unit_alone=$(verify_mosquitto)
cp "$examples/mosquitto-limits.conf" "$units/mosquitto.service.d/limits.conf"
with_drop_in=$(verify_mosquitto)
[[ "$with_drop_in" == "$unit_alone" ]] || fail "systemd-analyze verify mosquitto.service with the drop-in: $with_drop_in"
ok "the farm broker's examples, the descriptor limit's drop-in"

# The licence in Debian's machine-readable format, and a changelog of the
# version being packaged.
copyright="$root/usr/share/doc/rv7316e-tool/copyright"
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$copyright" ||
    fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "copyright names no licence of the tool"
grep -qx 'License: LGPL-3' "$copyright" || fail "copyright does not name Qt's licence"
changelog_version=$(zcat "$root/usr/share/doc/rv7316e-tool/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ "$changelog_version" == "$(dpkg-deb -f "$deb" Version)" ]] ||
    fail "changelog is of version $changelog_version, the package of $(dpkg-deb -f "$deb" Version)"
ok "copyright and changelog"

# The guide's pages as dpkg lists them, and each relative link of an
# installed page leads to a file installed beside it.
guide_listed=$(dpkg -c "$deb")
for page in README.md docs/*.md docs/*.png; do
    grep -qE " \./usr/share/doc/rv7316e-tool/$page\$" <<<"$guide_listed" || fail "dpkg -c lists no $page"
done
doc_dir="$root/usr/share/doc/rv7316e-tool"
for page in "$doc_dir"/README.md "$doc_dir"/docs/*.md; do
    while read -r target; do
        target=${target%%#*}
        [[ -z "$target" || "$target" =~ ^[a-z]+: ]] && continue
        [[ -f "$(dirname "$page")/$target" ]] || fail "${page#"$root"} links to $target, which is not installed"
    done < <(grep -oE '\]\([^) ]+\)' "$page" | sed 's/^](//; s/)$//')
done
ok "the guide's pages installed, their links within the package"

# Every option a program's --help lists is in its manual page (where roff
# writes a hyphen as \-). --help needs no display.
for program in "${programs[@]}"; do
    help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --help) ||
        fail "$program --help failed"
    page=$(zcat "$root/usr/share/man/man1/$program.1.gz")
    for option in $(grep -oE '(^|[ ,])--?[a-z][a-z-]*' <<<"$help" | tr -d ' ,' | sort -u); do
        grep -qF -- "${option//-/\\-}" <<<"$page" || fail "the manual page of $program lacks $option"
    done
    man_warnings=$(LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l -Tutf8 -Z "$root/usr/share/man/man1/$program.1.gz" \
                   2>&1 >/dev/null) || fail "man cannot format the page of $program: $man_warnings"
    [[ -z "$man_warnings" ]] || fail "manual page of $program: $man_warnings"
done
for program in rv7316e-tool rv7316e-monitor; do
    version=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/$program" --version)
    [[ "$version" == "$program $(dpkg-deb -f "$deb" Version)" ]] || fail "$program --version says '$version'"
done
ok "manual pages cover every option; --help and --version answer without a display"
if grep -rlF "$PWD/build" "$root"; then
    fail "unpacked files refer to the build tree"
fi
for program in "${programs[@]}"; do
    if readelf -d "$root/usr/bin/$program" | grep -E 'RPATH|RUNPATH'; then
        fail "$program carries a library search path"
    fi
    if ldd "$root/usr/bin/$program" | grep 'not found'; then
        fail "$program misses a shared library"
    fi
done
ok "no build-tree paths, every library found"

# Warnings count: desktop-file-validate prints them but still exits 0.
for id in "$app_id" "$monitor_id"; do
    desktop_report=$(desktop-file-validate "$root/usr/share/applications/$id.desktop" 2>&1) ||
        fail "desktop file: $desktop_report"
    [[ -z "$desktop_report" ]] || fail "desktop file: $desktop_report"
done
grep -qx 'Name\[zh_CN\]=RV7316E 趋势监测' "$root/usr/share/applications/$monitor_id.desktop" ||
    fail "the monitor's launcher is not named RV7316E 趋势监测"
# Pedantic, and clean but for the one note AppStream before 1.0 gives on the
# <developer> element, which it does not know yet.
metainfo_report=$(appstreamcli validate --pedantic --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" 2>&1) ||
    fail "metainfo: $metainfo_report"
if grep -E '^[EWIP]: ' <<<"$metainfo_report" | grep -vE "^I: $app_id:[0-9]+: unknown-tag developer\$"; then
    fail "metainfo is not clean: $metainfo_report"
fi
for size in "${icon_sizes[@]}"; do
    for id in "$app_id" "$monitor_id"; do
        png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
        grep -q "PNG image data, $size x $size," <<<"$(file -b "$png")" || fail "$png is not ${size}x${size}"
    done
done
ok "desktop file, metainfo and icons valid"

# The simulator prints its pty's path on its first line and logs each reply.
"$root/usr/bin/rv7316e-sim" --log "$root/sim.log" >"$root/sim.out" 2>"$root/sim.err" &
pids+=("$!")
sim_pid=$!
wait_until 10 test -s "$root/sim.out" || fail "rv7316e-sim printed no pty path: $(cat "$root/sim.err")"
pty=$(head -n 1 "$root/sim.out")
[[ -c "$pty" ]] || fail "rv7316e-sim printed '$pty', not a terminal device"
pty_device=$(realpath "$pty")

# The command line over COM1, without a display. The address read goes to
# 250, so the window's read below is still the first register read.
cli_version=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/rv7316e-cli" --version)
[[ "$cli_version" == "rv7316e-cli $(dpkg-deb -f "$deb" Version)" ]] || fail "rv7316e-cli --version says '$cli_version'"
cli_address=$(env -u DISPLAY -u WAYLAND_DISPLAY RV7316E_COM1="$pty" "$root/usr/bin/rv7316e-cli" address 2>&1) ||
    fail "rv7316e-cli address: $cli_address"
[[ "$cli_address" == 1 ]] || fail "rv7316e-cli address printed '$cli_address'"
ok "rv7316e-cli read the simulated sensor's address over COM1"

# The monitor polls the same sensor offscreen from its command line and logs
# each poll to CSV in rv7316e-cli's columns.
QT_QPA_PLATFORM=offscreen "$root/usr/bin/rv7316e-monitor" --port "$pty" --addresses 1 --interval 100 \
    --csv "$root/monitor.csv" --start >"$root/monitor.out" 2>"$root/monitor.err" &
pids+=("$!")
monitor_pid=$!
monitor_logged() { grep -qE '^[-0-9T:.+]+,1,reply,34\.56,' "$root/monitor.csv" 2>/dev/null; }
wait_until 20 monitor_logged || fail "rv7316e-monitor logged no reply: $(cat "$root/monitor.err")"
kill "$monitor_pid"
wait "$monitor_pid" 2>/dev/null || true
[[ "$(head -n 1 "$root/monitor.csv")" == time,address,result,moisture,* ]] ||
    fail "the monitor's CSV has no header: $(head -n 1 "$root/monitor.csv")"
ok "rv7316e-monitor polled the simulated sensor and logged it"

# Start-up selects COM1 and opens it; the override points COM1 at the pty.
QT_QPA_PLATFORM=offscreen RV7316E_COM1="$pty" \
    "$root/usr/bin/rv7316e-tool" >"$root/tool.out" 2>"$root/tool.err" &
pids+=("$!")
tool_pid=$!

holds_pty() {
    local fd
    for fd in /proc/"$tool_pid"/fd/*; do
        [[ "$(readlink "$fd" 2>/dev/null)" == "$pty_device" ]] && return 0
    done
    return 1
}
wait_until 20 holds_pty || fail "rv7316e-tool did not open $pty: $(cat "$root/tool.err")"
ok "rv7316e-tool opened the simulator's port $pty"

# No crash in the first seconds of the event loop.
tool_died() { ! kill -0 "$tool_pid" 2>/dev/null; }
if wait_until 3 tool_died; then
    wait "$tool_pid" || true
    fail "rv7316e-tool exited early: $(cat "$root/tool.err")"
fi
kill -0 "$sim_pid" 2>/dev/null || fail "rv7316e-sim exited: $(cat "$root/sim.err")"
ok "rv7316e-tool keeps running offscreen"
kill "$tool_pid"
wait "$tool_pid" 2>/dev/null || true

# One read end to end on X11, the platform of the operator's desktop: click
# "单次" under Xvfb, see the simulator answer and the status dot turn green.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -fbdir "$root" \
    3>"$root/display" >"$root/xvfb.err" 2>&1 &
pids+=("$!")
wait_until 10 test -s "$root/display" || fail "Xvfb did not start: $(cat "$root/xvfb.err")"
export DISPLAY=":$(cat "$root/display")"
screen="$root/Xvfb_screen0"

QT_QPA_PLATFORM=xcb RV7316E_COM1="$pty" \
    "$root/usr/bin/rv7316e-tool" >"$root/tool-x11.out" 2>"$root/tool-x11.err" &
pids+=("$!")
window=$(timeout 10 xdotool search --sync --onlyvisible --name RV7316E | head -n 1) ||
    fail "no rv7316e-tool window on $DISPLAY: $(cat "$root/tool-x11.err")"
eval "$(xdotool getwindowgeometry --shell "$window")"  # sets X and Y

dot_is() { rv_xwd_colour_is "$screen" $(( X + RV_DOT_X )) $(( Y + RV_DOT_Y )) "$1"; }
rv_xwd_blue_first "$screen" || fail "Xvfb's screen is not stored blue first"
wait_until 10 dot_is red || fail "the status dot is not red after start-up"

xdotool mousemove --window "$window" "$RV_ONCE_X" "$RV_ONCE_Y" click 1
read_answered() { grep -q 'kind=read fault=none .*request=010300000008440C ' "$root/sim.log"; }
wait_until 10 read_answered || fail "the simulator saw no read from the window: $(cat "$root/sim.log")"
wait_until 10 dot_is green || fail "the status dot did not turn green after the reply"
ok "\"单次\" on X11: the simulator answered the read and the dot turned green"
echo "package: $passed passed, 0 failed"
