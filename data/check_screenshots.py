#!/usr/bin/env python3
"""The AppStream entry's screenshots are the pictures in docs/screenshots/: each one it names
exists there with the width and height it gives, each picture there is named once, and exactly one
screenshot is the default.

    check_screenshots.py METAINFO.xml.in SCREENSHOT_DIR"""
import os, struct, sys
import xml.etree.ElementTree as ET


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise ValueError(f"{path} is not a PNG picture")
    return struct.unpack(">II", head[16:24])


def problems(metainfo, folder):
    found = []
    shots = ET.parse(metainfo).getroot().findall("screenshots/screenshot")
    defaults = [s for s in shots if s.get("type") == "default"]
    if len(defaults) != 1:
        found.append(f"{len(defaults)} default screenshots, not one")
    named = []
    for shot in shots:
        image = shot.find("image")
        name = image.text.strip().rsplit("/", 1)[-1]
        named.append(name)
        if not (shot.findtext("caption") or "").strip():
            found.append(f"{name} has no caption")
        path = os.path.join(folder, name)
        if not os.path.isfile(path):
            found.append(f"{name} is not in {folder}")
            continue
        given = (int(image.get("width", 0)), int(image.get("height", 0)))
        actual = png_size(path)
        if given != actual:
            found.append(f"{name} is {actual[0]}x{actual[1]}, the entry says {given[0]}x{given[1]}")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".png") and named.count(name) != 1:
            found.append(f"{name} is named {named.count(name)} times in the entry")
    return found


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    found = problems(sys.argv[1], sys.argv[2])
    for problem in found:
        print(f"check_screenshots: {problem}", file=sys.stderr)
    sys.exit(1 if found else 0)
