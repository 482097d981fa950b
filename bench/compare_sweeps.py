"""Two runs of `sweep.py --all` side by side: the geometric mean of after/before over every
combination both list, the combinations that moved most either way, and those over their limit
after. Take both runs in one session, on the same machine, one after the other (or alternating
several), so that the ratio compares builds and not machines.

Run: python3 bench/compare_sweeps.py BEFORE.txt AFTER.txt [--show 15]"""
import argparse
import math
import re
import sys

LINE = re.compile(r"^\s*([0-9.]+|inf)x copyto \(limit ([0-9.]+)x\)  (.+)$")


def read(path):
    rows = {}
    with open(path) as f:
        for line in f:
            if m := LINE.match(line):
                rows[m.group(3)] = (float(m.group(1)), float(m.group(2)))
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--show", type=int, default=15)
    args = parser.parse_args()
    before, after = read(args.before), read(args.after)
    common = sorted(before.keys() & after.keys())
    if not common:
        sys.exit("no combination in both runs: were they taken with --all?")
    changes = sorted((after[k][0] / before[k][0], k) for k in common)
    geomean = math.exp(sum(math.log(c) for c, _ in changes) / len(changes))
    print(f"{len(common)} combinations in both; geometric mean of after/before: {geomean:.4f}")
    print(f"faster after (after/before), the {args.show} most:")
    for c, k in changes[: args.show]:
        print(f"  {c:6.3f}  {k}")
    print(f"slower after, the {args.show} most:")
    for c, k in reversed(changes[-args.show:]):
        print(f"  {c:6.3f}  {k}")
    over = [(after[k][0] / after[k][1], k) for k in common if after[k][0] > after[k][1]]
    print(f"over their limit after: {len(over)}")
    for r, k in sorted(over, reverse=True):
        print(f"  {after[k][0]:6.2f}x (limit {after[k][1]}x, before {before[k][0]:.2f}x)  {k}")


if __name__ == "__main__":
    main()
