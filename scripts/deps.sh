#!/usr/bin/env bash
# Installs every Debian package the project needs; skips the work when all are present.
set -euo pipefail
PKGS=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev qt6-serialport-dev qt6-l10n-tools
  libbotan-2-dev libsqlite3-dev zlib1g-dev libpugixml-dev libzxing-dev libqrencode-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev qt6-qpa-plugins fonts-dejavu-core libargon2-dev libx11-dev
  python3 python3-cryptography python3-pykeepass keepassxc gettext openssl libssl-dev xdg-utils
  qt6-translations-l10n
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
