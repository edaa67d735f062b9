#!/usr/bin/env python3
"""Tables of the engine's source coverage from `llvm-cov export -summary-only`
(JSON on standard input or in the file named): the totals of the engine (every
folder but platform/), platform/ on its own, each top folder, the engine files
that leave the most lines unrun, and the largest engine files, least covered
first. Written by measure_host_call_coverage.sh; usable on any export of the
same form."""

import json
import os
import sys

ENGINE = ["interface", "services", "Imager", "PageManager", "Renderer", "EdgeSink",
          "EdgeSink2", "fonts", "omba", "devices", "spoolkern"]
KINDS = ["regions", "lines", "functions", "branches"]
WORST = 25


def folder_of(name, root):
    rel = os.path.relpath(name, root)
    return rel.split(os.sep)[0], rel


def add(total, summary):
    for kind in KINDS:
        total[kind][0] += summary[kind]["covered"]
        total[kind][1] += summary[kind]["count"]


def empty():
    return {kind: [0, 0] for kind in KINDS}


def cell(pair):
    covered, count = pair
    percent = f"{100.0 * covered / count:.1f}%" if count else "-"
    return f"{covered}/{count} ({percent})"


def row(name, total):
    return "| " + name + " | " + " | ".join(cell(total[kind]) for kind in KINDS) + " |"


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    files = json.load(source)["data"][0]["files"]

    folders = {name: empty() for name in ENGINE + ["platform"]}
    engine = empty()
    ranked = []
    for entry in files:
        top, rel = folder_of(entry["filename"], root)
        if top not in folders:
            continue  # tests, examples, system headers
        summary = entry["summary"]
        add(folders[top], summary)
        if top != "platform":
            add(engine, summary)
            lines = summary["lines"]
            ranked.append((lines["count"] - lines["covered"], rel, summary))

    print("| part | regions | lines | functions | branches |")
    print("|---|---|---|---|---|")
    print(row("engine (without platform/)", engine))
    print(row("platform/", folders["platform"]))
    for name in ENGINE:
        print(row(name + "/", folders[name]))

    print()
    print(f"The {WORST} engine files that leave the most lines unrun:")
    print()
    print("| file | lines | unrun lines | line cover | region cover | functions run |")
    print("|---|---|---|---|---|---|")
    ranked.sort(key=lambda item: (-item[0], item[1]))
    for missed, rel, summary in ranked[:WORST]:
        file_row(rel, missed, summary)

    print()
    print(f"The {WORST} largest engine files, the least covered first:")
    print()
    print("| file | lines | unrun lines | line cover | region cover | functions run |")
    print("|---|---|---|---|---|---|")
    largest = sorted(ranked, key=lambda item: (-item[2]["lines"]["count"], item[1]))[:WORST]
    for missed, rel, summary in sorted(largest, key=lambda item: (item[2]["lines"]["percent"], item[1])):
        file_row(rel, missed, summary)


def file_row(rel, missed, summary):
    lines, regions, functions = summary["lines"], summary["regions"], summary["functions"]
    print(f"| {rel} | {lines['count']} | {missed} | {lines['percent']:.1f}% "
          f"| {regions['percent']:.1f}% | {functions['covered']}/{functions['count']} |")


if __name__ == "__main__":
    main()
