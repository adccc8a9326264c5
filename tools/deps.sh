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
                fonts-noto-cjk
                # The icon's sizes, rendered from its SVG.
                librsvg2-bin)
# What its tests need besides.
TEST_PACKAGES=(libgtest-dev libgmock-dev tzdata util-linux iproute2 python3 clang-format git
               # Many ids in a user namespace for a user too (newuidmap), and
               # black holes in a network namespace of the tests' own.
               uidmap nftables
               xvfb xauth xdotool imagemagick x11-utils libcap2-bin
               # The Chinese faces of the panel's font table, each tried alone.
               fonts-dejavu-core fonts-wqy-microhei fonts-wqy-zenhei fonts-arphic-uming
               fonts-arphic-ukai fonts-droid-fallback
               # The desktops the panel is tried under: X11 window managers,
               # headless Wayland compositors with their Xwayland, a screenshot
               # of Weston's, marco's mouse settings, Mesa's software rendering
               # for the compositors, and Qt's Wayland plugin, which the panel
               # must not use.
               openbox xfwm4 marco mate-settings-daemon-common kwin-x11 kwin-wayland
               mutter weston xwayland libgl1-mesa-dri qt6-wayland
               # A screen reader's view of the panel: a bus of its own and pyatspi.
               dbus-daemon at-spi2-core python3-pyatspi
               # Building the .deb, its maintainer scripts' tools, and the
               # checkers run on it.
               dpkg-dev passwd adduser lintian desktop-file-utils appstream)
# The libFuzzer targets (clang's runtime is versioned with clang itself).
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The Windows cross-build, and its tests under Wine.
# g++ and zlib build the hostile test servers that run beside Wine.
WINDOWS_BUILD_PACKAGES=(cmake ninja-build g++-mingw-w64-x86-64-posix googletest imagemagick
                        wine wine64 g++ zlib1g-dev libz-mingw-w64-dev
                        # The icon's sizes, rendered from its SVG and packed.
                        librsvg2-bin icoutils
                        # The download's zip (cmake/windows_zip.py).
                        python3)
WINDOWS_TEST_PACKAGES=(xvfb xdotool imagemagick fonts-noto-cjk icoutils python3 util-linux
                       iproute2 nftables)
# tools/bench.sh: the references it measures beside the program.
BENCH_PACKAGES=(libbenchmark-dev hyperfine x11-apps zenity curl libx11-dev)
# Everything the README's test command runs.
ALL_TEST_PACKAGES=("${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
                   "${WINDOWS_BUILD_PACKAGES[@]}" "${WINDOWS_TEST_PACKAGES[@]}")
