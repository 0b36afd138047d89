#!/usr/bin/env bash
# Installs the Debian packages listed in tools/packages.txt that are missing.
# Usage: tools/install-deps.sh [all|build]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-all}
pkgs=()
section=build
while IFS= read -r line; do
    case "$line" in
        "# tests"*) section=tests; continue ;;
        "# benchmarks"*) section=bench; continue ;;
        "#"*|"") continue ;;
    esac
    if [ "$mode" = build ] && [ "$section" != build ]; then continue; fi
    pkgs+=("$line")
done < "$here/packages.txt"

missing=()
for p in "${pkgs[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
if [ -z "$(ls -A /var/lib/apt/lists 2>/dev/null | grep -v -e lock -e partial -e auxfiles)" ]; then
    $SUDO apt-get update
fi
echo "Installing: ${missing[*]}"
if ! $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; then
    $SUDO apt-get update
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
