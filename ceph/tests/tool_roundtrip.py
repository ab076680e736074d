#!/usr/bin/env python3
"""tool_roundtrip.py PLUGIN_DIR: the plugin through Ceph's own
ceph-erasure-code-tool, without a cluster.

For each geometry an object (two stripes and a tail) is encoded into shard
files, then decoded back from the survivors of loss patterns of 1 to m
shards; the decoded object must equal the input (and the zeros that pad it
to whole stripes). The 28+2+1 locally repairable code serves every one- and
two-shard loss but not every three-shard loss: an unserved pattern must
fail, never write an object. Profile errors must reach the tool with the
plugin's message.

Each run of the tool costs about 0.1 s, so by default the small geometries
run every pattern and the wide ones every one-shard loss and a fixed
sample (every SAMPLE-th in enumeration order) of the larger ones;
ZORV_CEPH_TOOL_ALL=1 runs every pattern of every geometry (about 5,700 runs).
plugin_test checks every pattern of these geometries in-process.
ZORV_CEPH_TOOL is the command that runs the tool (default
ceph-erasure-code-tool; e.g. "qemu-aarch64 -L DIR DIR/usr/bin/ceph-erasure-code-tool"
for Debian's arm64 tool unpacked in DIR, with an aarch64 plugin), and
ZORV_CEPH_TOOL_GEOMETRIES a comma-separated choice of the names below, and
ZORV_CEPH_TOOL_SAMPLE a coarser sample of the larger losses (every Nth, at
least each geometry's own) for a slow tool. For 20.2's tool, see
complete_shards and expected_range.
Exits 77 (skipped) where Ceph is not installed.
"""
import concurrent.futures
import itertools
import os
import random
import shutil
import subprocess
import sys
import tempfile

STRIPE_UNIT = 4096

GEOMETRIES = [
    # (name, profile settings, k, m, SAMPLE: 1 for every pattern)
    ("4+2", "k=4,m=2", 4, 2, 1),
    ("8+3", "k=8,m=3", 8, 3, 1),
    ("10+4", "k=10,m=4", 10, 4, 7),
    ("12+3", "k=12,m=3", 12, 3, 5),
    ("8+2 vector", "k=8,m=2,codetype=1", 8, 2, 1),
    ("8+3 vector", "k=8,m=3,codetype=1", 8, 3, 3),
    ("6+3 codetype 2", "k=6,m=3,codetype=2", 6, 3, 1),
    ("28+2+1", "k=28,m=3", 28, 3, 13),
]


def lrc_serves(lost):
    """Whether the 28+2+1 code rebuilds these (at most three) blocks: its
    side A is data 0-13 with the local parity 28, side B data 14-27 with the
    global parities 29 and 30. Three losses on one side are beyond it, as
    are the two documented mixed cases."""
    if len(lost) < 3:
        return True
    a = [i for i in lost if i < 14 or i == 28]
    b = [i for i in lost if i not in a]
    if not a or not b:
        return False
    if len(a) == 1:
        return not (a[0] == 28 and sum(1 for i in b if i >= 29) == 1)
    return not (28 in a and b[0] >= 29)


def expected_range(expected, lost, k, stripe):
    """What the tool writes: the whole object (16.2, 18.2), or with
    ZORV_CEPH_TOOL_RANGE=present (20.2's tool) the object from the first
    data shard given to the end of the last one given in the last stripe:
    that tool decodes the lost shards but writes only that range."""
    if os.environ.get("ZORV_CEPH_TOOL_RANGE") != "present":
        return expected
    present = [i for i in range(k) if i not in lost]
    stripes = len(expected) // stripe
    return expected[present[0] * STRIPE_UNIT:(stripes - 1) * stripe + (present[-1] + 1) * STRIPE_UNIT]


def complete_shards(gdir, name, n):
    """Saves the tool's shards for another release's run
    (ZORV_CEPH_TOOL_SAVE=DIR), or fills the shards this tool left out from
    such a run (ZORV_CEPH_TOOL_REFERENCE=DIR): 20.2's tool writes only the
    data shards (its encode never asks for parity), so its decodes take the
    parity that 16.2's tool wrote from the same plugin code. The shards both
    wrote must be equal. Returns a failure, or None."""
    key = name.replace(" ", "_").replace("+", "p")
    save = os.environ.get("ZORV_CEPH_TOOL_SAVE")
    if save:
        os.makedirs(os.path.join(save, key), exist_ok=True)
        for i in range(n):
            shutil.copy(os.path.join(gdir, f"obj.{i}"), os.path.join(save, key, f"obj.{i}"))
        return None
    reference = os.environ.get("ZORV_CEPH_TOOL_REFERENCE")
    for i in range(n):
        mine = os.path.join(gdir, f"obj.{i}")
        theirs = os.path.join(reference or "", key, f"obj.{i}")
        if not os.path.exists(mine):
            if not reference or not os.path.exists(theirs):
                return f"{name}: the tool wrote no shard {i} and no reference run has it"
            shutil.copy(theirs, mine)
        elif reference and os.path.exists(theirs) and open(mine, "rb").read() != open(theirs, "rb").read():
            return f"{name}: shard {i} differs from the reference run's"
    return None


def main():
    plugin_dir = os.path.abspath(sys.argv[1])
    command = os.environ.get("ZORV_CEPH_TOOL", "ceph-erasure-code-tool").split()
    if shutil.which(command[0]) is None:
        print(f"{command[0]} not installed")
        return 77
    chosen = os.environ.get("ZORV_CEPH_TOOL_GEOMETRIES")
    geometries = [g for g in GEOMETRIES if not chosen or g[0] in chosen.split(",")]
    work = tempfile.mkdtemp(prefix="zorv-ceph-tool-")
    env = dict(os.environ)
    env["CEPH_ARGS"] = (f"--no-mon-config --erasure_code_dir={plugin_dir} "
                        f"--crash_dir={work}/crash --log_file=/dev/null")

    def tool(*args, cwd=None):
        return subprocess.run([*command, "-c", "/dev/null", *args],
                              cwd=cwd, env=env, capture_output=True, text=True)

    failures = []
    try:
        # Profile errors: the plugin's message reaches the user. (This
        # Ceph's tool goes on to crash after printing it; the monitor
        # answers EINVAL, as the cluster test checks.)
        for profile, message in [
                ("plugin=zorv,k=26,m=2", "m=2: k=2-25"),
                ("plugin=zorv,k=10,m=4,packetsize=100", "packetsize=100 must be a non-zero multiple of 64"),
                ("plugin=zorv,k=10,m=4,codetype=1,packetsize=2048", "4096 with codetype=1")]:
            out = tool("validate-profile", profile)
            if out.returncode == 0 or message not in out.stderr:
                failures.append(f"{profile}: exit {out.returncode}, no '{message}' in: {out.stderr[-300:]}")

        patterns_run = 0
        run_all = os.environ.get("ZORV_CEPH_TOOL_ALL") == "1"
        coarser = int(os.environ.get("ZORV_CEPH_TOOL_SAMPLE") or 1)
        for name, settings, k, m, sample in geometries:
            profile = f"plugin=zorv,{settings},crush-failure-domain=osd"
            gdir = os.path.join(work, name.replace(" ", "_").replace("+", "p"))
            os.makedirs(gdir)
            stripe = k * STRIPE_UNIT
            # Each geometry's object depends on its name alone, whichever
            # geometries run (other runs' shards are compared with these).
            data = random.Random(name).randbytes(2 * stripe + 123)
            with open(os.path.join(gdir, "obj"), "wb") as f:
                f.write(data)
            n = k + m
            out = tool("encode", profile, str(STRIPE_UNIT), ",".join(map(str, range(n))), "obj", cwd=gdir)
            if out.returncode != 0:
                failures.append(f"{name}: encode failed: {out.stderr[-300:]}")
                continue
            problem = complete_shards(gdir, name, n)
            if problem:
                failures.append(problem)
                continue
            expected = data + bytes(3 * stripe - len(data))

            jobs = []
            for lost_count in range(1, m + 1):
                for index, lost in enumerate(itertools.combinations(range(n), lost_count)):
                    if lost_count == 1 or run_all or index % max(sample, coarser) == 0:
                        jobs.append((lost, k != 28 or lrc_serves(lost)))

            def run(job_index, lost, served):
                jdir = os.path.join(gdir, f"j{job_index}")
                os.mkdir(jdir)
                survivors = [i for i in range(n) if i not in lost]
                for i in survivors:
                    os.symlink(os.path.join(gdir, f"obj.{i}"), os.path.join(jdir, f"obj.{i}"))
                result = tool("decode", profile, str(STRIPE_UNIT), ",".join(map(str, survivors)), "obj", cwd=jdir)
                path = os.path.join(jdir, "obj")
                got = open(path, "rb").read() if os.path.exists(path) else None
                shutil.rmtree(jdir)
                want = expected_range(expected, lost, k, stripe)
                if served:
                    if result.returncode != 0 or got != want:
                        return f"{name}: lost {lost}: exit {result.returncode}, " + (
                            "no object" if got is None else "wrong bytes" if got != want else "")
                elif result.returncode == 0 or got is not None:
                    return f"{name}: lost {lost} is beyond the code but the tool wrote an object"
                return None

            with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
                results = pool.map(lambda a: run(*a), [(i, *job) for i, job in enumerate(jobs)])
                failures.extend(r for r in results if r)
            patterns_run += len(jobs)
            print(f"{name}: {len(jobs)} loss patterns decoded by ceph-erasure-code-tool")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    for failure in failures[:50]:
        print("FAIL:", failure)
    print(f"{patterns_run} loss patterns, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
