#!/usr/bin/env bash
# Installs every Debian package Orvane needs to build, run and test.
# Quiet and fast when everything is already there; `apt-get update` runs only
# when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-image-formats-plugins
  qt6-multimedia-dev libqt6svg6 qt6-qpa-plugins
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libturbojpeg0-dev libjpeg62-turbo-dev libjpeg-turbo-progs
  libexiv2-dev libraw-dev libopenjp2-7-dev liblcms2-dev libgsf-1-dev libglib2.0-dev
  libtiff-dev zlib1g-dev libzstd-dev
  libgl-dev libxkbcommon-dev
  xvfb xauth x11-utils xdotool xclip imagemagick
  pulseaudio dbus dbus-x11
  libimage-exiftool-perl libgdk-pixbuf2.0-bin
  libvips-tools
  gsettings-desktop-schemas libglib2.0-bin dconf-service dconf-gsettings-backend
  libheif-dev libheif-examples libjxl-dev libjxl-tools
  gstreamer1.0-tools gstreamer1.0-pulseaudio lame vorbis-tools
  poppler-utils desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
