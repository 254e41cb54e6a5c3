#!/usr/bin/env python3
"""Timing of the device commands against the fake adb; run by hand.

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release
    cmake --build build-rel -j8
    bench/qurilma_bench.py [build-rel]

Reports, from one run:
  1. the time `paketlar` spends on a listing of 5,000 rows beyond the fake
     adb's own run (reading, splitting, flagging, sorting, encoding), with
     50,000 rows beside it: a per-row cost that grows with the row count
     would show a quadratic step on the road from adb's output to the answer;
  2. the ratio of 200 `qurilmalar` calls through one kelvor-dispatch process
     to 200 bare runs of the same fake adb.
Each figure is the best of several rounds.
"""

import json
import os
import random
import subprocess
import sys
import tempfile
import time

ROUNDS = 5


def best(fn):
    return min(fn() for _ in range(ROUNDS))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build-rel")
    dispatch = os.path.join(build, "kelvor-dispatch")
    fake = os.path.join(build, "tests", "fake-tool")
    for f in (dispatch, fake):
        if not os.access(f, os.X_OK):
            sys.exit(f"missing {f}: build {build} first")

    with tempfile.TemporaryDirectory(prefix="kelvor-bench-") as tmp:
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        adb = os.path.join(bin_dir, "adb")
        os.symlink(fake, adb)
        env = {
            "PATH": bin_dir + ":/usr/bin:/bin",
            "HOME": os.path.join(tmp, "home"),
            "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
        }

        def scenario(out_file):
            with open(adb + ".scenario.json", "w") as f:
                json.dump({"default": {"stdout_file": out_file}}, f)

        def bare(args, n):
            start = time.perf_counter()
            for _ in range(n):
                subprocess.run([adb, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL, env=env, check=True)
            return time.perf_counter() - start

        def through_dispatch(request, n):
            lines = (json.dumps(request) + "\n") * n
            start = time.perf_counter()
            done = subprocess.run([dispatch], input=lines.encode(), stdout=subprocess.PIPE,
                                  env=env, check=True)
            elapsed = time.perf_counter() - start
            answers = done.stdout.splitlines()
            assert len(answers) == n, done.stdout[:200]
            if n == 0:
                return elapsed, None
            first = json.loads(answers[0])
            assert "javob" in first, first
            return elapsed, first["javob"]

        # 1. paketlar.
        rng = random.Random(7)
        per_call = {}
        paketlar = {"buyruq": "paketlar", "args": {"serial": "HU1", "tur": "uchinchi"}}
        for rows in (5000, 50000):
            names = [f"com.vendor{rng.randrange(100)}.app{i:05d}" for i in range(rows)]
            rng.shuffle(names)
            listing = os.path.join(tmp, f"packages-{rows}.txt")
            with open(listing, "w", newline="") as f:
                for i, name in enumerate(names):
                    folder = "/system/priv-app" if i % 4 == 0 else "/data/app/~~Qx9Lw=="
                    f.write(f"package:{folder}/{name}-Zk3e==/base.apk={name}\r\n")
            scenario(listing)
            calls = 20
            bare_s = best(lambda: bare(["-s", "HU1", "shell", "pm", "list", "packages", "-f", "-3"],
                                       calls))
            idle_s = best(lambda: through_dispatch(paketlar, 0)[0])
            full = []
            for _ in range(ROUNDS):
                elapsed, answer = through_dispatch(paketlar, calls)
                assert len(answer) == rows and answer[0]["nom"] <= answer[-1]["nom"]
                full.append(elapsed)
            per_call[rows] = (min(full) - idle_s - bare_s) / calls
            print(f"paketlar, {rows} rows: {per_call[rows] * 1e3:.2f} ms per call beyond the "
                  f"fake adb ({per_call[rows] / rows * 1e9:.0f} ns per row; fake adb alone "
                  f"{bare_s / calls * 1e3:.2f} ms)")
        growth = (per_call[50000] / 50000) / (per_call[5000] / 5000)
        print(f"per-row cost, 50,000 rows against 5,000: x{growth:.2f}")

        # 2. qurilmalar.
        devices = os.path.join(tmp, "devices.txt")
        with open(devices, "w", newline="") as f:
            f.write("List of devices attached\r\n"
                    "R58M123ABC             device usb:1-1 product:beyond1ltexx "
                    "model:SM_G973F device:beyond1 transport_id:1\r\n"
                    "192.168.1.20:5555      device product:hu model:HU_9000 device:hu "
                    "transport_id:2\r\n\r\n")
        scenario(devices)
        n = 200
        bare_s = best(lambda: bare(["devices", "-l"], n))
        disp_s = best(lambda: through_dispatch({"buyruq": "qurilmalar"}, n)[0])
        print(f"qurilmalar: 200 calls through one kelvor-dispatch {disp_s * 1e3:.0f} ms, "
              f"200 bare fake adb runs {bare_s * 1e3:.0f} ms, ratio {disp_s / bare_s:.2f}")


if __name__ == "__main__":
    main()
