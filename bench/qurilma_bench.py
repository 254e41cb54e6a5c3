#!/usr/bin/env python3
"""Timing of the device commands against the fake adb; run by hand.

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release
    cmake --build build-rel -j8
    bench/qurilma_bench.py [build-rel]

Reports, from one run:
  1. the time `paketlar` spends on a listing of 5,000 rows beyond the fake
     adb's own run (reading, splitting, flagging, sorting, encoding), with
     50,000 rows beside it: a per-row cost that grew with the row count
     would show a quadratic step on the road from adb's output to the answer;
  2. the ratio of 200 `qurilmalar` calls through one kelvor-dispatch process
     to 200 bare runs of the same fake adb.
Each figure is given as wall time and as processor time (user + system of
every process involved; steadier on a busy machine), the best of several
interleaved rounds.
"""

import json
import os
import random
import resource
import select
import subprocess
import sys
import tempfile
import time

ROUNDS = 5


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def timed(fn):
    wall, cpu = time.perf_counter(), children_cpu()
    fn()
    return time.perf_counter() - wall, children_cpu() - cpu


def best(*fns):
    """(wall, cpu) of each, the best of ROUNDS; the rounds are interleaved so
    that a burst of load on the machine hits all of them alike."""
    rounds = [[timed(fn) for fn in fns] for _ in range(ROUNDS)]
    return [tuple(min(r[i][k] for r in rounds) for k in (0, 1)) for i in range(len(fns))]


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
            "PATH": bin_dir,
            "HOME": os.path.join(tmp, "home"),
            "XDG_CONFIG_HOME": os.path.join(tmp, "config"),
        }
        null = os.open(os.devnull, os.O_RDONLY)

        def scenario(out_file):
            with open(adb + ".scenario.json", "w") as f:
                json.dump({"default": {"stdout_file": out_file}}, f)

        # The fake adb's own runs, plumbed as kelvor's runner plumbs them: input
        # from /dev/null, both outputs on pipes read to their end by one poll loop.
        def bare(args, n):
            def run():
                for _ in range(n):
                    out_r, out_w = os.pipe()
                    err_r, err_w = os.pipe()
                    pid = os.posix_spawn(adb, [adb, *args], env, file_actions=[
                        (os.POSIX_SPAWN_DUP2, null, 0),
                        (os.POSIX_SPAWN_DUP2, out_w, 1),
                        (os.POSIX_SPAWN_DUP2, err_w, 2),
                        (os.POSIX_SPAWN_CLOSE, out_r),
                        (os.POSIX_SPAWN_CLOSE, err_r),
                    ])
                    os.close(out_w)
                    os.close(err_w)
                    poll = select.poll()
                    for fd in (out_r, err_r):
                        poll.register(fd, select.POLLIN)
                    left = 2
                    while left:
                        for fd, _ in poll.poll():
                            if not os.read(fd, 65536):
                                poll.unregister(fd)
                                os.close(fd)
                                left -= 1
                    _, status = os.waitpid(pid, 0)
                    assert os.waitstatus_to_exitcode(status) == 0
            return run

        # n requests through one kelvor-dispatch; check answers one of each.
        def through_dispatch(request, n, check=lambda answer: True):
            lines = ((json.dumps(request) + "\n") * n).encode()

            def run():
                done = subprocess.run([dispatch], input=lines, stdout=subprocess.PIPE, env=env,
                                      check=True)
                answers = done.stdout.splitlines()
                assert len(answers) == n, done.stdout[:200]
                if n:
                    first = json.loads(answers[0])
                    assert "javob" in first and check(first["javob"]), str(first)[:200]
            return run

        # 1. paketlar.
        rng = random.Random(7)
        per_row = {}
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
            calls = 20 if rows <= 5000 else 4
            sorted_rows = lambda a: len(a) == rows and a[0]["nom"] <= a[-1]["nom"]
            bare_t, idle_t, full_t = best(
                bare(["-s", "HU1", "shell", "pm", "list", "packages", "-f", "-3"], calls),
                through_dispatch(paketlar, 0),
                through_dispatch(paketlar, calls, sorted_rows))
            wall, cpu = ((full_t[k] - idle_t[k] - bare_t[k]) / calls for k in (0, 1))
            per_row[rows] = cpu / rows
            print(f"paketlar, {rows} rows, beyond the fake adb's run: {wall * 1e3:.1f} ms wall, "
                  f"{cpu * 1e3:.1f} ms processor per call ({cpu / rows * 1e9:.0f} ns per row); "
                  f"the fake adb alone {bare_t[0] / calls * 1e3:.1f} ms wall")
        print(f"processor time per row, 50,000 rows against 5,000: "
              f"x{per_row[50000] / per_row[5000]:.2f} (a quadratic step would give about x10)")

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
        bare_t, disp_t = best(bare(["devices", "-l"], n),
                              through_dispatch({"buyruq": "qurilmalar"}, n,
                                               lambda a: len(a) == 2))
        print(f"qurilmalar, 200 calls through one kelvor-dispatch against 200 bare fake adb "
              f"runs: wall {disp_t[0] * 1e3:.0f} / {bare_t[0] * 1e3:.0f} ms = "
              f"{disp_t[0] / bare_t[0]:.2f}, processor {disp_t[1] * 1e3:.0f} / "
              f"{bare_t[1] * 1e3:.0f} ms = {disp_t[1] / bare_t[1]:.2f}")


if __name__ == "__main__":
    main()
