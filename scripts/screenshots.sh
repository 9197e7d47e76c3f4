#!/bin/sh
# Screenshots of the main window (idle, after a preview, after a run) and of the results
# view, at 100% and 200%, under a real X server (xvfb) and a Japanese locale, into
# build/screenshots/. Run after building main_window_tests in build/release.
set -eu
cd "$(dirname "$0")/.."
tests=build/release/tests/ui/main_window_tests
out=build/screenshots
mkdir -p "$out"
for scale in 1 2; do
  xvfb-run -a -s "-screen 0 1920x1080x24" env QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
    LANG=ja_JP.UTF-8 TARNEL_SCREENSHOTS="$out" "$tests" --gtest_filter='*OnScreen*'
done
ls "$out"
