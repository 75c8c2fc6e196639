#!/usr/bin/env python3
"""Writes the engine's event lines with what may differ between two runs of
the same request on two systems replaced by fixed words, so that the Windows
engine's lines and the Linux engine's can be compared byte for byte
(scripts/run-wine-engine-cases.sh). Only these differ, and only these are
replaced:

- the folders of the run, given as ROOT=WORD (the game folder, the temporary
  and per-user folders), in the form each system writes them ("/tmp/x/game",
  "Z:\\tmp\\x\\game"), and the separators of the path that continues such a
  folder up to the next quote, blank, colon or comma ("\\" becomes "/");
- the nanoseconds a restored rollback folder is named by, and the six
  characters of a download folder's name (velmora-XXXXXX);
- the clock values of a download line: updatedAtMs and bytesPerSecond;
- in files named with "tls:" only, the TLS library's own words after
  "Connect error: TLS handshake failed: ", which are written to FILE.tls.

Everything else, numbers, words and the order of keys and lines included, is
compared as the engine wrote it. Each FILE becomes FILE.norm.

  normalise-engine-events.py ROOT=WORD... -- [tls:]FILE...
"""
import json
import re
import sys

CLOCK_KEYS = {"updatedAtMs": "<clock>", "bytesPerSecond": "<rate>"}
PATH_END = re.compile(r'[\s":,]')
FIXED = [
    (re.compile(r"\.corvane-ruza5-restored-[0-9]+"), ".corvane-ruza5-restored-<ns>"),
    (re.compile(r"velmora-[A-Za-z0-9]{6}(?![A-Za-z0-9])"), "velmora-<random>"),
]


def replace_roots(text, roots):
    for root, word in roots:
        out = []
        start = 0
        while True:
            at = text.find(root, start)
            if at < 0:
                out.append(text[start:])
                break
            out.append(text[start:at])
            out.append(word)
            rest = at + len(root)
            end = PATH_END.search(text, rest)
            end = len(text) if end is None else end.start()
            out.append(text[rest:end].replace("\\", "/"))
            start = end
        text = "".join(out)
    for pattern, word in FIXED:
        text = pattern.sub(word, text)
    return text


def normalise(value, roots, key=None):
    if key in CLOCK_KEYS:
        return CLOCK_KEYS[key]
    if isinstance(value, str):
        return replace_roots(value, roots)
    if isinstance(value, list):
        return [normalise(v, roots) for v in value]
    if isinstance(value, dict):
        return {k: normalise(v, roots, k) for k, v in value.items()}
    return value


TLS_DETAIL = re.compile(
    r"(Connect error: TLS handshake failed: )(.*?)(?=\. Original files were restored automatically\.$|$)", re.S)


def normalise_file(path, roots, tls):
    details = []

    def tls_detail(match):
        details.append(match.group(2))
        return match.group(1) + "<the TLS library's detail>"

    lines = []
    with open(path, "rb") as events:
        for raw in events.read().decode("utf-8").split("\n"):
            if raw == "":
                continue
            try:
                line = json.loads(raw)
            except ValueError:
                lines.append("not JSON: " + replace_roots(raw, roots))
                continue
            if tls:
                line = {k: TLS_DETAIL.sub(tls_detail, v) if isinstance(v, str) else v for k, v in line.items()}
            # Keys in byte order, as the engine writes them.
            lines.append(json.dumps(normalise(line, roots), ensure_ascii=False, separators=(",", ":"), sort_keys=True))
    with open(path + ".norm", "w", encoding="utf-8") as out:
        out.write("".join(line + "\n" for line in lines))
    if tls:
        with open(path + ".tls", "w", encoding="utf-8") as out:
            out.write("".join(sorted(set(d + "\n" for d in details))))


def main():
    args = sys.argv[1:]
    split = args.index("--")
    roots = []
    for pair in args[:split]:
        root, _, word = pair.partition("=")
        roots.append((root, word))
    # The longest folder first, so a folder inside another keeps its own word.
    roots.sort(key=lambda pair: -len(pair[0]))
    for name in args[split + 1:]:
        tls = name.startswith("tls:")
        normalise_file(name[4:] if tls else name, roots, tls)


if __name__ == "__main__":
    main()
