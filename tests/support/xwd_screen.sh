# Shared by the shell tests that look at a window on Xvfb: reading pixels of
# the screen Xvfb keeps as an XWD file (-fbdir DIR gives DIR/Xvfb_screen0).
# The XWD image is a header, a colour map of 12-byte entries, then 32-bit
# pixels, blue first.

# rv_xwd_field SCREEN N: the N-th 32-bit header field.
rv_xwd_field() { od -An -tu4 --endian=big -j "$(( $2 * 4 ))" -N4 "$1" | tr -d ' '; }

# rv_xwd_pixel SCREEN X Y: "blue green red" of the pixel at X, Y.
rv_xwd_pixel() {
    local offset
    offset=$(( $(rv_xwd_field "$1" 0) + $(rv_xwd_field "$1" 19) * 12 + $3 * $(rv_xwd_field "$1" 12) + $2 * 4 ))
    od -An -tu1 -j "$offset" -N3 "$1"
}

# rv_xwd_blue_first SCREEN: true when the pixels are stored blue first.
rv_xwd_blue_first() { [[ "$(rv_xwd_field "$1" 7)" == 0 ]]; }

# rv_xwd_colour_is SCREEN X Y red|green: the pixel is clearly that colour.
rv_xwd_colour_is() {
    local blue green red
    read -r blue green red < <(rv_xwd_pixel "$1" "$2" "$3")
    case "$4" in
        red) (( red > green + 60 && red > blue + 60 )) ;;
        green) (( green > red + 60 && green > blue + 60 )) ;;
        *) return 2 ;;
    esac
}

# The status dot's centre and the "单次" button's centre in the tool's
# window, as console/main_window.ui lays them out.
readonly RV_DOT_X=48 RV_DOT_Y=160 RV_ONCE_X=400 RV_ONCE_Y=412
