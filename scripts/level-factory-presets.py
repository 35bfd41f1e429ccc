#!/usr/bin/env python3
"""Levels the factory presets by integrated loudness.

Renders the catalogue with caldrith-cli render-all (each preset on its category's phrase), takes the
median loudness of the presets whose values are fixed as the target, and moves every other preset's
master volume by its distance from it. The master gain follows the effects, so one pass is nearly
exact; the script repeats until every preset is within the tolerance or cannot move further.

    scripts/level-factory-presets.py build/bin/caldrith-cli [--tolerance 0.3] [--passes 4]
"""
import argparse
import csv
import os
import re
import statistics
import subprocess
import sys
import tempfile

FACTORY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "presets", "factory")
FIXED = ["Midnight Haze", "Ghost Choir", "Deep Current", "Night Drive"]
VOLUME_RANGE = (-36.0, 6.0)
PEAK_LIMIT_DB = -1.0


def preset_files():
    files = {}
    for folder, _, names in os.walk(FACTORY):
        for name in names:
            if name.endswith(".preset"):
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    m = re.search(r"^name: (.*)$", f.read(), re.M)
                if m:
                    files[m.group(1)] = path
    return files


def master_volume(path):
    with open(path, encoding="utf-8") as f:
        m = re.search(r"^masterVolume: masterVol=(\S+)$", f.read(), re.M)
    return float(m.group(1))


def set_master_volume(path, value):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"^masterVolume: masterVol=\S+$", "masterVolume: masterVol=%s" % format_number(value), text,
                  flags=re.M)
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


def format_number(v):
    text = ("%.1f" % v).rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def render(cli, out, build_dir):
    # The presets are embedded at build time: rebuild before rendering.
    if build_dir:
        subprocess.run(["ninja", "-C", build_dir, "caldrith-cli"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([cli, "render-all", "--out", out], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(out, "report.tsv"), encoding="utf-8") as f:
        return {row["name"]: row for row in csv.DictReader(f, delimiter="\t")}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli", help="path to caldrith-cli")
    parser.add_argument("--build-dir", help="ninja build folder to rebuild between passes")
    parser.add_argument("--tolerance", type=float, default=0.3, help="LU from the target that is close enough")
    parser.add_argument("--passes", type=int, default=4)
    args = parser.parse_args()

    files = preset_files()
    total_moves = 0
    with tempfile.TemporaryDirectory() as out:
        for attempt in range(args.passes):
            report = render(args.cli, out, args.build_dir)
            target = statistics.median(float(report[name]["lufs"]) for name in FIXED)
            moved = 0
            for name, row in report.items():
                if name == "Init" or name in FIXED:
                    continue
                lufs, peak = float(row["lufs"]), float(row["peak_dbfs"])
                change = target - lufs
                # Never past the peak limit; a preset that would clip needs a voicing change instead.
                change = min(change, PEAK_LIMIT_DB - 0.2 - peak)
                if abs(change) <= args.tolerance:
                    continue
                old = master_volume(files[name])
                new = max(VOLUME_RANGE[0], min(VOLUME_RANGE[1], round(old + change, 1)))
                if new != old:
                    set_master_volume(files[name], new)
                    moved += 1
                else:
                    print("%s: %.1f LUFS, peak %.1f dBFS; master volume %.1f cannot move further" %
                          (name, lufs, peak, old))
            total_moves += moved
            print("pass %d: target %.2f LUFS, %d presets moved" % (attempt + 1, target, moved))
            if moved == 0:
                break
        report = render(args.cli, out, args.build_dir)
        levels = [float(r["lufs"]) for n, r in report.items() if n != "Init"]
        print("loudness spread %.1f LU (%.1f to %.1f LUFS)" % (max(levels) - min(levels), min(levels), max(levels)))
    if total_moves:
        print("presets changed: the catalogue digest in tests/presets/FactoryPresetTextTests.cpp needs its new figure")
    return 0


if __name__ == "__main__":
    sys.exit(main())
