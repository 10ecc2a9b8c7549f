#!/usr/bin/env python3
"""Checks that every include runs down the project's floors, never up or across.

The floors, from the bottom: src/ (the library), then host/'s rooms in the order below,
then the router in host/ itself, then cli/. A file may include files of its own room and
of the rooms below it; a room's files never include the router or a room above them.

Usage: include_floors.py PROJECT_DIR. Prints each include that runs up, with its file and
line, and exits 1 when there is one.
"""

import pathlib
import re
import sys

# host/'s rooms, lowest first; "" is host/ itself, where the router lives.
HOST_ROOMS = ["base", "server", "encoding", "engines", "site", "library", "harvest", "demo", "pages", ""]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def floor(path):
    """The floor of a project path ("host/site/site.h"), or None for one outside the floors."""
    parts = pathlib.PurePosixPath(path).parts
    if not parts:
        return None
    if parts[0] == "src":
        return (0, "src")
    if parts[0] == "cli":
        return (len(HOST_ROOMS) + 1, "cli")
    if parts[0] == "host":
        room = parts[1] if len(parts) > 2 else ""
        if room not in HOST_ROOMS:
            return None
        return (1 + HOST_ROOMS.index(room), "host/" + room if room else "host")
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
                if included[0] > own[0]:
                    wrong.append(f"{relative}:{number}: {own[1]} includes {match.group(1)}, "
                                 f"from {included[1]} above it")
    for path in unknown:
        print(f"{path}: in no room of the floors (add its folder to HOST_ROOMS)")
    for message in wrong:
        print(message)
    return 1 if wrong or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
