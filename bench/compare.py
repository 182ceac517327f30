#!/usr/bin/env python3
"""Runs the benchmarks of two builds in turn, several rounds, and prints each row's ratio as
the median and span of its rounds, side by side: the way to judge a change on a noisy machine;
and beside them the first call's (`first_ratio`, where the build reports it).

  bench/compare.py BEFORE/platform_bench AFTER/platform_bench --filter REGEX [--rounds 5]

Each round runs BEFORE, then AFTER, on one core (the first of this process's affinity, unless
--core says another). A row's figure is its `ratio` counter (the layer over its baseline) or,
for the bytes rows, its `ratio` and `bytes`.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys


def run(binary, pattern, core):
    out = subprocess.run(
        ["taskset", "-c", str(core), binary, "--benchmark_filter=" + pattern,
         "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    rows = {}
    for bench in json.loads(out)["benchmarks"]:
        name = bench["name"].split("/min_time")[0].split("/iterations")[0]
        rows[name] = (bench.get("ratio"), bench.get("first_ratio"))
    return rows


def span(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return "%.3g [%.3g-%.3g]" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--filter", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--core", type=int, default=min(os.sched_getaffinity(0)))
    args = parser.parse_args()
    seen = {"before": {}, "after": {}}
    order = []
    for round_number in range(args.rounds):
        for side in ("before", "after"):
            for name, ratios in run(getattr(args, side), args.filter, args.core).items():
                if name not in order:
                    order.append(name)
                seen[side].setdefault(name, []).append(ratios)
        print("round %d of %d done" % (round_number + 1, args.rounds), file=sys.stderr)
    print("| row | before | after | first call, before | first call, after |")
    print("|---|---|---|---|---|")
    for name in order:
        before = seen["before"].get(name, [])
        after = seen["after"].get(name, [])
        print("| %s | %s | %s | %s | %s |" % (
            name, span([r[0] for r in before]), span([r[0] for r in after]),
            span([r[1] for r in before]), span([r[1] for r in after])))


if __name__ == "__main__":
    main()
