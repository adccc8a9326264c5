# Sourced by the set-up scripts: installs the Debian packages that are
# missing, through sudo when not root.
#   need_packages PKG...
need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# What building the Linux program needs.
BUILD_PACKAGES=(build-essential cmake ninja-build pkg-config qt6-base-dev libgl-dev libxcb1-dev libicu-dev libcap-dev zlib1g-dev libfontconfig-dev
                fonts-noto-cjk)
# What its tests need besides.
TEST_PACKAGES=(libgtest-dev libgmock-dev tzdata util-linux iproute2 python3
               xvfb xauth xdotool imagemagick x11-utils libcap2-bin clang libclang-rt-14-dev
               openbox)
