#!/usr/bin/env bash
# Installs every Debian package the project needs, builds everything in Release, installs the plug-in
# bundles into ~/.vst3 and ~/.lv2 and renders a demo phrase to demo.wav with caldrith-cli.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh --all
bash scripts/build.sh

artefacts=build/Caldrith_artefacts/Release
vst3="$artefacts/VST3/VelmoraCaldrith.vst3"
lv2="$artefacts/LV2/VelmoraCaldrith.lv2"
standalone="$artefacts/Standalone/VelmoraCaldrith"
cli=build/bin/caldrith-cli

install_bundle() { # bundle, destination folder
  mkdir -p "$2"
  rm -rf "${2:?}/$(basename "$1")"
  cp -R "$1" "$2/"
}
install_bundle "$vst3" "$HOME/.vst3"
install_bundle "$lv2" "$HOME/.lv2"

rendered=true
rm -f demo.wav
if ! "$cli" render --out demo.wav --notes 48,55,60,64 --seconds 4; then
  rendered=false
  echo "setup: caldrith-cli could not render the demo phrase" >&2
elif [[ ! -s demo.wav ]]; then
  rendered=false
  echo "setup: caldrith-cli finished but wrote no demo.wav" >&2
fi

cat <<INFO

Built bundles:
  VST3        $PWD/$vst3
  LV2         $PWD/$lv2
  Standalone  $PWD/$standalone  (needs a display; without one: xvfb-run $standalone)
Installed:
  $HOME/.vst3/$(basename "$vst3")
  $HOME/.lv2/$(basename "$lv2")
Tool: $PWD/$cli
INFO

if [[ $rendered == true ]]; then
  echo "Demo phrase: $PWD/demo.wav"
else
  exit 1
fi
