#!/usr/bin/env python3
"""overwrite_rounds.py POOL STATE ROUNDS SEED [--check-only]: random partial
overwrites of a few objects of an erasure-coded pool (allow_ec_overwrites),
through the rados CLI, each object compared with a model of its bytes after
every round.

Each round gives every object one operation: a write at an offset and of a
length aligned to nothing (often across a stripe boundary, sometimes past
the end, leaving a hole of zeros), an append, or a truncate (shorter or
longer). STATE is a folder holding the model (one file per object), so
that several calls (with OSDs up, down, back) continue the same objects.
--check-only reads every object back and compares, writing nothing.
Prints one line; exits 1 at the first difference.
"""
import os
import random
import subprocess
import sys
import tempfile

OBJECTS = 4
MAX_SIZE = 3 * 1024 * 1024


def rados(pool, *args, data=None):
    result = subprocess.run(["timeout", "120", "rados", "-p", pool, *args], input=data,
                            capture_output=True)
    if result.returncode != 0:
        sys.exit(f"FAIL: rados {' '.join(args)}: {result.stderr.decode()[-400:]}")
    return result.stdout


def read_back(pool, name, size):
    with tempfile.NamedTemporaryFile() as out:
        rados(pool, "get", name, out.name)
        got = open(out.name, "rb").read()
    return got


def one_operation(pool, name, model, rng):
    kind = rng.choice(["write", "write", "write", "append", "truncate"])
    if kind == "write":
        offset = rng.randrange(0, max(1, min(len(model) + 70000, MAX_SIZE)))
        length = rng.choice([1, rng.randrange(1, 5000), rng.randrange(1, 300000)])
        data = rng.randbytes(length)
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            rados(pool, "put", name, f.name, "--offset", str(offset))
        if offset > len(model):
            model.extend(bytes(offset - len(model)))
        model[offset:offset + length] = data
        return f"write {offset}+{length}"
    if kind == "append":
        data = rng.randbytes(rng.randrange(1, 200000))
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            rados(pool, "append", name, f.name)
        model.extend(data)
        return f"append {len(data)}"
    size = rng.randrange(0, len(model) + 50000)
    rados(pool, "truncate", name, str(size))
    if size < len(model):
        del model[size:]
    else:
        model.extend(bytes(size - len(model)))
    return f"truncate {size}"


def main():
    pool, state, rounds, seed = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    check_only = "--check-only" in sys.argv
    os.makedirs(state, exist_ok=True)
    rng = random.Random(seed)
    models = {}
    for i in range(OBJECTS):
        name = f"ow.{i}"
        path = os.path.join(state, name)
        if os.path.exists(path):
            models[name] = bytearray(open(path, "rb").read())
        else:
            models[name] = bytearray(rng.randbytes(rng.randrange(1, 400000)))
            with tempfile.NamedTemporaryFile() as f:
                f.write(models[name])
                f.flush()
                rados(pool, "put", name, f.name)
    operations = 0
    for r in range(0 if check_only else rounds):
        for name, model in models.items():
            what = one_operation(pool, name, model, rng)
            operations += 1
            got = read_back(pool, name, len(model))
            if got != model:
                first = next((i for i in range(min(len(got), len(model))) if got[i] != model[i]),
                             min(len(got), len(model)))
                sys.exit(f"FAIL: {pool}/{name} differs after round {r} ({what}): "
                         f"{len(got)} bytes read, {len(model)} expected, first difference at {first}")
    for name, model in models.items():
        if read_back(pool, name, len(model)) != model:
            sys.exit(f"FAIL: {pool}/{name} differs from its model")
        with open(os.path.join(state, name), "wb") as f:
            f.write(model)
    sizes = ",".join(str(len(m)) for m in models.values())
    print(f"{pool}: {operations} partial writes, appends and truncates, "
          f"{OBJECTS} objects read back exact (sizes {sizes})")


if __name__ == "__main__":
    main()
