#!/usr/bin/env python3
"""Paired rounds: runs benchmarks of one or two binaries in alternating rounds
and prints, per pair of benchmarks, the ratio of each round and their min and
median. Machines here are shared, so only ratios of the same round count.

  bench/pair.py --rounds 5 --a BIN:NAME[,NAME...] --b BIN:NAME[,NAME...] \
      [--metric real_time|cpu_time|COUNTER[,...]] [--env K=V ...]

Each round runs `a` then `b` (order swapped every other round) with
--benchmark_filter and reads the JSON output; the ratio is a/b of the metric
(the default: real time)."""
import argparse, json, os, statistics, subprocess, sys, tempfile


def run(binary, flt, env):
    # The results go to a file: a benchmark's helpers may print to stdout.
    with tempfile.NamedTemporaryFile(suffix=".json") as f:
        out = subprocess.run([binary, "--benchmark_filter=" + flt, "--benchmark_out=" + f.name,
                              "--benchmark_out_format=json"],
                             capture_output=True, text=True, env=env)
        if out.returncode != 0:
            sys.exit(f"{binary} failed:\n{out.stderr[-2000:]}")
        with open(f.name) as j:
            return json.load(j)["benchmarks"]


def pick(benches, name, metric):
    for b in benches:
        # "BM_X/4" names the run of argument 4, whatever suffixes follow it.
        if b["name"] == name or b["name"].split("/")[0] == name or b["name"].startswith(name + "/"):
            if "error_occurred" in b:
                sys.exit(f"{name}: {b.get('error_message')}")
            return float(b[metric])
    sys.exit(f"no benchmark {name}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--a", required=True, help="binary:benchmark name")
    ap.add_argument("--b", required=True, help="binary:benchmark name")
    ap.add_argument("--metric", default="real_time")
    ap.add_argument("--env", action="append", default=[])
    a_args = ap.parse_args()
    env = dict(os.environ)
    for kv in a_args.env:
        k, v = kv.split("=", 1)
        env[k] = v
    abin, anames = a_args.a.split(":", 1)
    bbin, bnames = a_args.b.split(":", 1)
    # Several names (comma-separated, as many on each side) run in one
    # process per round and are paired in order.
    anames, bnames = anames.split(","), bnames.split(",")
    if len(anames) != len(bnames):
        sys.exit("--a and --b name as many benchmarks")
    # Several metrics (comma-separated) are read from the same runs.
    metrics = a_args.metric.split(",")
    pairs = [(i, m) for i in range(len(anames)) for m in metrics]
    ratios = {p: [] for p in pairs}
    for r in range(a_args.rounds):
        order = [("a", abin, anames), ("b", bbin, bnames)]
        if r % 2:
            order.reverse()
        got = {}
        for tag, binary, names in order:
            flt = "|".join("^" + n + "$|^" + n + "/" for n in names)
            benches = run(binary, flt, env)
            got[tag] = {(i, m): pick(benches, n, m) for i, n in enumerate(names) for m in metrics}
        for i, m in pairs:
            a, b = got["a"][(i, m)], got["b"][(i, m)]
            ratios[(i, m)].append(a / b)
            print(f"round {r + 1} {anames[i]} {m}: a={a:.4g} b={b:.4g} ratio={a / b:.3f}",
                  flush=True)
    for i, m in pairs:
        rs = ratios[(i, m)]
        print(f"{anames[i]} / {bnames[i]} ({m}): min {min(rs):.3f} "
              f"median {statistics.median(rs):.3f} over {len(rs)} rounds")

if __name__ == "__main__":
    main()
