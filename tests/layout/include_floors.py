#!/usr/bin/env python3
"""Checks that every include runs down the project's floors, never up.

The floors, from the bottom: the folders of src/ in SRC_FLOORS' order, then src/'s own
files (the class registry, the entry points), then host/'s rooms in HOST_ROOMS' order (the
router, in host/ itself, last), then cli/. A file may include files of its own folder and
of the floors below it. The library's components reach the platform only through the
interfaces of src/frame: src/platform is included by src/'s own files and above them alone.

The build refuses an include that runs up between host/'s rooms (each room reaches only the
headers of the rooms it links); this script is the second check, and the one for src/.

Usage: include_floors.py PROJECT_DIR. Prints each include that runs up, with its file and
line, and exits 1 when there is one.
"""

import pathlib
import re
import sys

# src/'s folders, lowest first.
SRC_FLOORS = ["frame", "platform", "fetch", "search", "textseg", "harvest", "aggregate",
              "related", "snapshot"]
# host/'s rooms, lowest first; "" is host/ itself, where the router lives.
HOST_ROOMS = ["base", "server", "encoding", "config", "admin", "store", "engines", "site",
              "library", "harvest", "search", "demo", "pages", ""]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor(path):
    """(level, name) of a project path ("host/site/site.h"), or None outside the floors."""
    parts = pathlib.PurePosixPath(path).parts
    if not parts:
        return None
    if parts[0] == "src":
        if len(parts) == 2:
            return (len(SRC_FLOORS), "src")
        if parts[1] not in SRC_FLOORS:
            return None
        return (SRC_FLOORS.index(parts[1]), "src/" + parts[1])
    host_base = len(SRC_FLOORS) + 1
    if parts[0] == "host":
        room = parts[1] if len(parts) > 2 else ""
        if room not in HOST_ROOMS:
            return None
        return (host_base + HOST_ROOMS.index(room), "host/" + room if room else "host")
    if parts[0] == "cli":
        return (host_base + len(HOST_ROOMS), "cli")
    return None


def wrong_include(own, included):
    """Why an include from floor `own` of floor `included` is wrong, or None."""
    if included[0] > own[0]:
        return f"from {included[1]} above it"
    if included[1] == "src/platform" and own[1].startswith("src/") and own[1] != "src/platform":
        return "the platform, which components reach through src/frame's interfaces"
    return None


def main():
    root = pathlib.Path(sys.argv[1])
    wrong = []
    unknown = []
    for top in ("src", "host", "cli"):
        for source in sorted((root / top).rglob("*")):
            if source.suffix not in (".h", ".cc"):
                continue
            relative = source.relative_to(root).as_posix()
            own = floor(relative)
            if own is None:
                unknown.append(relative)
                continue
            for number, line in enumerate(source.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                included = floor(match.group(1))
                if included is None:
                    continue  # a system or generated header
                why = wrong_include(own, included)
                if why:
                    wrong.append(f"{relative}:{number}: {own[1]} includes {match.group(1)}, {why}")
    for path in unknown:
        print(f"{path}: on no floor (add its folder to SRC_FLOORS or HOST_ROOMS)")
    for message in wrong:
        print(message)
    return 1 if wrong or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
