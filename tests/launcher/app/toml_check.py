# Reads a TOML file with Python's own parser and compares it with a JSON file.
# Exit 0 when equal; otherwise prints what was read (or the parse error).
import json
import sys
import tomllib

try:
    with open(sys.argv[1], "rb") as f:
        got = tomllib.load(f)
except tomllib.TOMLDecodeError as e:
    print("not TOML:", e)
    sys.exit(2)
with open(sys.argv[2], "rb") as f:
    want = json.load(f)
if got != want:
    print("read:", json.dumps(got, sort_keys=True))
    sys.exit(1)
