#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when any is missing,
# and makes the Japanese locale the message tests use.
#   scripts/install-deps.sh         everything: tarnel (Qt), tarnel-cli, tests, benchmarks, fuzzing
#   scripts/install-deps.sh --cli   only what tarnel-cli and its tests need (no Qt, no fonts);
#                                   build then with -DTARNEL_GUI=OFF
# Runs as root (apt-get) or through sudo; does nothing when everything is there.
set -euo pipefail

cli_only=0
case "${1:-}" in
  --cli) cli_only=1 ;;
  "") ;;
  *) echo "usage: $0 [--cli]" >&2; exit 2 ;;
esac

# tarnel-cli: compiler, CMake, the option parser, gettext (msgfmt for the message
# catalogue), help2man (the man pages); its tests: GoogleTest, the Japanese locale, man
# (the man page test), zsh (the completion test), lnkinfo (an independent reader of shortcut
# files), git and patch (they read the diffs tarnel-cli prints); xvfb for the screenshots of
# scripts/screenshots.sh.
packages=(
  build-essential cmake g++
  libcli11-dev gettext help2man libxxhash-dev
  googletest libgtest-dev libgmock-dev
  locales man-db zsh liblnk-utils git patch
  acl attr python3
  nkf manpages-ja skkdic
)
if [ "$cli_only" -eq 0 ]; then
  packages+=(
    qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk
    qt6-translations-l10n qt6-gtk-platformtheme xvfb xauth
    libbenchmark-dev python3 scdoc
    clang libclang-rt-14-dev
  )
fi
if [ "${TARNEL_EXTRA_PACKAGES:-}" != "" ]; then
  read -r -a extra <<<"$TARNEL_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The message tests of tarnel-cli and the window tests run under LANG=ja_JP.UTF-8; Debian
# ships the locale's source, not the locale.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  echo "Generating the locale ja_JP.UTF-8" >&2
  if grep -q '^# *ja_JP\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    "${sudo_cmd[@]}" sed -i 's/^# *\(ja_JP\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^ja_JP\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ja_JP.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
