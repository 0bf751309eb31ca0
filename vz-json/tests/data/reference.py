# Reads one JSON document per line (hex of its bytes) and prints, per document,
# "R" when Python's json refuses it, or
# "A <depth> <lone surrogate 0/1> <infinite 0/1> <numbers> <texts>" when it takes it:
# the numbers as 64-bit float bits in hex (sorted, -0 as 0), the texts (keys
# included) as "x" and the hex of their UTF-8 (sorted); "-" for an empty list.
import json
import struct
import sys

sys.setrecursionlimit(100000)


def refuse_constant(name):
    raise ValueError(name)


def walk(v, depth, out):
    nums, texts, flags = out
    if isinstance(v, bool) or v is None:
        return depth
    if isinstance(v, (int, float)):
        try:
            f = float(v)
        except OverflowError:
            flags["inf"] = 1
            return depth
        if f != f or f in (float("inf"), float("-inf")):
            flags["inf"] = 1
            return depth
        if f == 0:
            f = 0.0
        nums.append(struct.pack(">d", f).hex())
        return depth
    if isinstance(v, str):
        try:
            texts.append("x" + v.encode("utf-8").hex())
        except UnicodeEncodeError:
            flags["lone"] = 1
        return depth
    deepest = depth + 1
    if isinstance(v, list):
        for item in v:
            deepest = max(deepest, walk(item, depth + 1, out))
    else:
        for k, item in v.items():
            walk(k, depth + 1, out)
            deepest = max(deepest, walk(item, depth + 1, out))
    return deepest


for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    try:
        text = data.decode("utf-8")
        value = json.loads(text, parse_constant=refuse_constant)
    except Exception:
        print("R")
        continue
    nums, texts, flags = [], [], {"lone": 0, "inf": 0}
    depth = walk(value, 0, (nums, texts, flags))
    print("A", depth, flags["lone"], flags["inf"], ",".join(sorted(nums)) or "-",
          ",".join(sorted(texts)) or "-")
