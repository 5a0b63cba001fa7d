#!/usr/bin/env python3
"""Every program and library built in BUILD_DIR keeps its run path to absolute folders.

The dynamic loader reads an empty run-path entry, or one that is not absolute and does not
start with $ORIGIN, against the folder the program was started from: a library dropped
there would be loaded in place of the system's.

  run_paths_test.py BUILD_DIR
"""

import pathlib
import re
import subprocess
import sys


def is_elf(path):
    try:
        with open(path, "rb") as file:
            return file.read(4) == b"\x7fELF"
    except OSError:
        return False


def run_path_entries(path):
    """The entries of the file's RPATH and RUNPATH, as readelf prints them."""
    dynamic = subprocess.run(["readelf", "-d", str(path)], capture_output=True, text=True, check=True).stdout
    entries = []
    for match in re.finditer(r"\((?:RPATH|RUNPATH)\)\s+Library (?:rpath|runpath): \[(.*)\]", dynamic):
        entries.extend(match.group(1).split(":"))
    return entries


def unsafe_entries(entries):
    return [entry for entry in entries if not entry.startswith(("/", "$ORIGIN", "${ORIGIN}"))]


def main(build_dir):
    failures = checked = 0
    for path in sorted(build_dir.rglob("*")):
        if not path.is_file() or path.is_symlink() or not is_elf(path):
            continue
        if not (path.stat().st_mode & 0o111 or ".so" in path.name):
            continue  # object files and static archives carry no run path
        checked += 1
        entries = run_path_entries(path)
        bad = unsafe_entries(entries)
        if bad:
            print(f"{path.relative_to(build_dir)}: run path {':'.join(entries)!r} has "
                  f"{len(bad)} empty or relative entries, read against the folder it is started in")
            failures += 1
    print(f"{checked} built programs and libraries read, {failures} with an unsafe run path")
    return failures


def self_test():
    """The entry check refuses what the loader reads against the current folder."""
    cases = {"": 1, "::": 3, "lib": 1, "/usr/lib": 0, "$ORIGIN/../lib": 0, "/opt/a::/opt/b": 1}
    return [text for text, bad in cases.items() if len(unsafe_entries(text.split(":"))) != bad]


if __name__ == "__main__":
    wrong = self_test()
    for text in wrong:
        print(f"FAIL: the check misjudges the run path {text!r}")
    sys.exit(1 if main(pathlib.Path(sys.argv[1])) or wrong else 0)
