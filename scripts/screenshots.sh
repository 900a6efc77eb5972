#!/usr/bin/env bash
# Pictures of the start-up window, a netlist document, its run's waveforms and log, the
# waveform viewer on the viewer's test data (viewer-*.png) with its dialogs
# (viewer-dialog-*.png), the waveform window with its menu bar on two panes read back from the
# plot settings file it saved (viewer-window-plt.png), the schematic view on each
# schematic in examples/ (schematic-*.png), the schematic document's window on the RC filter
# (schematic-window-rc_filter.png), the editor at work on it (schematic-edit-*.png, a part
# carried into a second sheet in schematic-carried.png, the title's unsaved-changes mark in
# schematic-title-unsaved.png), the alert of a sheet's run whose live plotting cannot start
# (schematic-live-refused.png), a block's pin currents under its symbol's pin names
# (viewer-block-pins.png), two
# shipped symbols in their symbol windows and the symbol window's editing sheets (symbol-*.png)
# and the about window,
# taken under Xvfb for a person to look at; fails when a window is blank.
#   scripts/screenshots.sh [build-dir] [output-dir]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="${1:-$here/build}"
out="${2:-$dir/screenshots}"
cmake --build "$dir" --target corvena_screenshots >/dev/null
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
rm -rf "$out"
# A home of its own, so that the user's folders and settings stay untouched.
HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_DOCUMENTS_DIR="$home/Documents" QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$dir/tests/corvena_screenshots" "$out" "$here/examples/divider.cir"
rm -rf "$out/work"
echo "screenshots in $out"
