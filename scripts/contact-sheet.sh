#!/usr/bin/env bash
# Writes one contact sheet of the bundled trash-can pictures: every style (and style 0's own pair,
# shown when the icon theme has none), empty and full, at 64 and 192 pixels, on a light and on a
# dark background, scaled from the 256-pixel PNGs the build makes
# (the pictures the program shows). Look at it after changing assets/cans/.
#
#   scripts/contact-sheet.sh [BUILD_DIR] [OUT.png]     (defaults: build/default, docs/can-styles.png)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
out=${2:-docs/can-styles.png}
command -v convert >/dev/null || { echo "contact-sheet: ImageMagick's convert is needed (scripts/setup.sh)" >&2; exit 1; }
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target kelvary_can_pictures >/dev/null
share=$build/share/kelvary

styles=(alt_trash alt_trash1 alt_trash2 alt_trash3 wood legs garb1 pixel_trash system_trash)
names=("1 Alley Trash" "2 Classic Mesh" "3 Glass Bin" "4 Modern Trash" "5 Wooden Trash"
       "6 Mafia Barrel" "7 Outdoor Trash" "8 Pixel Trash" "0 System Trash")
light="#ecebe6"
dark="#23262b"
pad=12
row=$((192 + 2 * pad))
label_w=150
panel_w=$((pad + 64 + pad + 64 + pad + 192 + pad + 192 + pad))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

font=()
if convert -list font 2>/dev/null | grep -q "DejaVu-Sans$"; then font=(-font DejaVu-Sans); fi

for i in "${!styles[@]}"; do
  s=${styles[i]}
  for state in empty full; do
    for px in 64 192; do
      convert "$share/${s}_${state}.png" -filter Lanczos -resize "${px}x${px}" "$work/${s}_${state}_${px}.png"
    done
  done
  panels=()
  for bg in "$light" "$dark"; do
    x=$pad
    args=(-size "${panel_w}x${row}" "xc:$bg")
    for cell in empty_64 full_64 empty_192 full_192; do
      px=${cell#*_}
      y=$(((row - px) / 2))
      args+=("$work/${s}_${cell}.png" -geometry "+${x}+${y}" -composite)
      x=$((x + px + pad))
    done
    convert "${args[@]}" "$work/panel_${i}_${#panels[@]}.png"
    panels+=("$work/panel_${i}_${#panels[@]}.png")
  done
  convert -size "${label_w}x${row}" "xc:$light" "${font[@]}" -pointsize 15 -fill "#222222" \
    -gravity West -annotate +12+0 "${names[i]}" "$work/label_$i.png"
  convert "$work/label_$i.png" "${panels[@]}" +append "$work/row_$i.png"
done

rows=()
for i in "${!styles[@]}"; do rows+=("$work/row_$i.png"); done
mkdir -p "$(dirname "$out")"
convert "${rows[@]}" -append -strip -depth 8 "$out"
echo "contact-sheet: wrote $out"
