#!/usr/bin/env python3
"""Paired rounds: runs benchmarks of one or two binaries in alternating rounds
and prints, per pair of benchmarks, the ratio of each round and their min and
median. Machines here are shared, so only ratios of the same round count.

  bench/pair.py --rounds 5 --a BIN[:FILTER_NAME] --b BIN[:FILTER_NAME] \
      [--metric real_time|cpu_time|COUNTER] [--filter REGEX] [--env K=V ...]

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
        if b["name"] == name or b["name"].split("/")[0] == name:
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
    abin, aname = a_args.a.split(":", 1)
    bbin, bname = a_args.b.split(":", 1)
    ratios = []
    for r in range(a_args.rounds):
        order = [("a", abin, aname), ("b", bbin, bname)]
        if r % 2:
            order.reverse()
        got = {}
        for tag, binary, name in order:
            got[tag] = pick(run(binary, "^" + name + "$|^" + name + "/", env), name, a_args.metric)
        ratios.append(got["a"] / got["b"])
        print(f"round {r + 1}: a={got['a']:.4g} b={got['b']:.4g} ratio={ratios[-1]:.3f}", flush=True)
    print(f"{aname} / {bname} ({a_args.metric}): min {min(ratios):.3f} "
          f"median {statistics.median(ratios):.3f} over {len(ratios)} rounds")


if __name__ == "__main__":
    main()
