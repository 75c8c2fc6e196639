#!/usr/bin/env python3
"""Keeps the include direction of src/: a module includes only its own headers
and those of modules on a lower layer.

The layers come from the module table in docs/architecture.md (its "layer"
column), so the documented order and the checked order are one and the same.
Every folder under src/ must have a row there. The headers of one system (the
C library's POSIX calls, iconv and OpenSSL; Windows' own) are included only in
src/platform, by the files of that system's implementation (*_posix.*,
*_win32.*), so no module above it learns which system it runs on. Prints each
offending include
as "file:line: ..." and exits 1 when there is any; exits 0 otherwise.

Usage: check-layers.py [REPO_ROOT]   (default: the folder above this script)
"""

import pathlib
import re
import sys

TABLE_ROW = re.compile(r"^\|\s*(\d+)\s*\|\s*`src/([a-z0-9_]+)`\s*\|")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]*)>")
# fcntl.h serves both: open flags off Windows, the C runtime's modes on it.
EITHER_SYSTEM_HEADERS = {"fcntl.h"}
POSIX_HEADERS = re.compile(r"^(unistd\.h|dirent\.h|signal\.h|iconv\.h|sys/.*|openssl/.*)$")
WINDOWS_HEADERS = re.compile(r"^(windows\.h|bcrypt\.h|sddl\.h|io\.h|winternl\.h|wincrypt\.h|shlobj\.h)$", re.I)


def system_of(relative: pathlib.PurePath) -> str:
    """The system a file of src/ is written for: "posix", "win32" or ""."""
    if relative.parts[0] != "platform":
        return ""
    for system in ("posix", "win32"):
        if relative.stem.endswith("_" + system):
            return system
    return ""


def read_layers(architecture: pathlib.Path) -> dict:
    layers = {}
    for line in architecture.read_text(encoding="utf-8").splitlines():
        match = TABLE_ROW.match(line)
        if match:
            layers[match.group(2)] = int(match.group(1))
    return layers


def check(root: pathlib.Path) -> list:
    src = root / "src"
    architecture = root / "docs" / "architecture.md"
    layers = read_layers(architecture)
    if not layers:
        return [f"{architecture}: no module table rows of the form | <layer> | `src/<module>` |"]

    problems = []
    for folder in sorted(p for p in src.iterdir() if p.is_dir()):
        if folder.name not in layers:
            problems.append(f"{folder.relative_to(root)}: module has no layer in {architecture.relative_to(root)}")

    for path in sorted(src.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        relative = path.relative_to(src)
        if len(relative.parts) < 2:
            problems.append(f"src/{relative}: source file outside every module")
            continue
        module = relative.parts[0]
        if module not in layers:
            continue  # reported above
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            system_match = SYSTEM_INCLUDE.match(line)
            if system_match:
                header = system_match.group(1)
                needs = "posix" if POSIX_HEADERS.match(header) else "win32" if WINDOWS_HEADERS.match(header) else ""
                if header in EITHER_SYSTEM_HEADERS and system_of(relative):
                    needs = ""
                elif header in EITHER_SYSTEM_HEADERS:
                    needs = "posix"
                if needs and system_of(relative) != needs:
                    problems.append(f"src/{relative}:{number}: <{header}> belongs in src/platform/*_{needs}.*")
                continue
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            where = f"src/{relative}:{number}"
            if "/" not in target:
                problems.append(f'{where}: include "{target}" names no module; write "<module>/{target}"')
                continue
            included = target.split("/", 1)[0]
            if included == module:
                continue
            if included not in layers:
                problems.append(f'{where}: include "{target}" names a module that has no layer')
            elif layers[included] >= layers[module]:
                problems.append(
                    f'{where}: {module} (layer {layers[module]}) includes "{target}" from '
                    f"{included} (layer {layers[included]}), which is not below it")
    return problems


def main() -> int:
    root = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent
    problems = check(root.resolve())
    for problem in problems:
        print(problem)
    if problems:
        print(f"check-layers: {len(problems)} include(s) against the layer order or outside their system's files")
        return 1
    print("check-layers: every include points to the same module or a lower layer")
    return 0


if __name__ == "__main__":
    sys.exit(main())
