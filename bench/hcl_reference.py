#!/usr/bin/env python3
"""What a scripted checker spends on a list: load it with Python's json, apply the same
normalisation as the store's install from a local file (sections defaulted, hexadecimal ids to
integers, releases defaulted, entries tagged) and dump it as the store writes it (compact, UTF-8).
The output equals the store's byte for byte. Usage: hcl_reference.py LIST DB"""
import json
import sys


def normalise(entry, section):
    for key in ("vid", "did", "svid", "ssid"):
        entry.setdefault(key, "00")
        entry[key] = int("0x" + str(entry[key]), 16)
    entry.setdefault("releases", {})
    if not isinstance(entry["releases"], dict):
        raise ValueError("BAD DB! Releases should be a dict: %s" % entry["releases"])
    entry["type"] = section


def main():
    with open(sys.argv[1], encoding="utf-8") as source:
        db = json.load(source)
    data = db["data"]
    for section in ("controller", "ssd"):
        for entry in data.setdefault(section, []):
            if "vid" in entry:
                normalise(entry, section)
    for entry in data.setdefault("nic", []):
        normalise(entry, "nic")
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        json.dump(db, out, separators=(",", ":"), ensure_ascii=False)


if __name__ == "__main__":
    main()
