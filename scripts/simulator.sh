# Shared by scripts/run and scripts/screenshot: run rv7316e-sim on a
# pseudo-terminal for the length of the calling script.

RV_SIM_PID=
RV_SIM_DIR=

# rv_start_simulator SIM_BINARY [SIM_OPTIONS...]: starts the simulator and sets
# RV7316E_COM1 to its terminal, so the tool's start-up opens it as COM1. The
# simulator is stopped, by its pid, when the calling script exits.
rv_start_simulator() {
    local sim=$1 pty=
    shift
    RV_SIM_DIR=$(mktemp -d "${TMPDIR:-/tmp}/rv7316e-sim.XXXXXX")
    trap rv_stop_simulator EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    "$sim" "$@" > "$RV_SIM_DIR/stdout" &
    RV_SIM_PID=$!
    # Its first line of output is the terminal's path; allow five seconds.
    for _ in $(seq 50); do
        [[ -s "$RV_SIM_DIR/stdout" ]] && break
        if ! kill -0 "$RV_SIM_PID" 2>/dev/null; then
            echo "rv7316e-sim did not start" >&2
            return 1
        fi
        sleep 0.1
    done
    read -r pty < "$RV_SIM_DIR/stdout" || true
    if [[ -z "$pty" ]]; then
        echo "rv7316e-sim printed no terminal path" >&2
        return 1
    fi
    export RV7316E_COM1=$pty
    echo "Sensor simulator on $pty, reached as COM1"
}

rv_stop_simulator() {
    if [[ -n "$RV_SIM_PID" ]]; then
        kill "$RV_SIM_PID" 2>/dev/null || true
        wait "$RV_SIM_PID" 2>/dev/null || true
        RV_SIM_PID=
    fi
    [[ -n "$RV_SIM_DIR" ]] && rm -rf "$RV_SIM_DIR"
    RV_SIM_DIR=
}
