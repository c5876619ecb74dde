# Sourced by the build and test scripts: where things live.
# REPO_DIR, BUILD_DIR (default build/), the Wine prefix inside the build folder.
REPO_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD_DIR=${BUILD_DIR:-$REPO_DIR/build}
case $BUILD_DIR in /*) ;; *) BUILD_DIR=$PWD/$BUILD_DIR ;; esac
export WINEPREFIX=$BUILD_DIR/wineprefix
export WINEARCH=win32
export WINEDEBUG=-all
export LIBGL_ALWAYS_SOFTWARE=1
# DirectSound needs an ALSA default device; a null one serves machines without sound.
export ALSA_CONFIG_PATH=$BUILD_DIR/asound.conf
