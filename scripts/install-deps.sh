#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need, when any is missing.
# Runs as root (apt-get) or through sudo; does nothing when everything is there.
set -euo pipefail

packages=(
  build-essential cmake g++ python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev fonts-noto-cjk
  liblnk-utils
  nkf manpages-ja skkdic
  git patch
  clang libclang-rt-14-dev
)
if [ "${TARNEL_EXTRA_PACKAGES:-}" != "" ]; then
  read -r -a extra <<<"$TARNEL_EXTRA_PACKAGES"
  packages+=("${extra[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
