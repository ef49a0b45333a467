#!/usr/bin/env python3
"""Writes a large compatibility list in the feed form, shaped like the vendor's feed.

Every device entry has several releases, drivers, driver versions and firmware items; ids are
hexadecimal strings; member order follows the feed (not alphabetical). The output is the same for
the same arguments.

    scripts/gen-hcl-list.py --controllers 6000 --ssd 9000 --hdd 11250 --nic 2250 out.json

--scale multiplies every section's count: the defaults make about 34.6 MB, so --scale 0.1445
makes about 5 MB and --scale 1.445 about 50 MB.
"""
import argparse
import json
import random

RELEASES = ["Kora 6.6", "Tovra 6.7", "Tovra 6.7 U1", "Tovra 6.7 U2", "Tovra 6.7 U3",
            "Tovra 7.0", "Tovra 7.0 U1", "Tovra 7.0 U2", "Tovra 7.0 U3", "Tovra 8.0",
            "Tovra 8.0 U1", "Tovra 8.0 U2"]
CONTROLLER_DRIVERS = ["hnraid3", "hnsas35", "hnsarray", "hnmpt3s", "hnmrd_sas", "nhpsa"]
NVME_DRIVERS = ["hnnvme", "intel-nvme-vmd"]
NIC_DRIVERS = ["hnice", "hnx40", "hnbnx", "hnmx5", "hnqed"]
VENDORS = ["1000", "9005", "8086", "144d", "1c5c", "15b3", "14e4", "1077"]
TIERS = ["AF-Cache", "AF-Capacity", "HY-Cache", "SingleTier-Storage"]
MODES = ["Kora", "Kora PEX"]


def hex4(rng):
    return "%04x" % rng.randrange(0x10000)


def driver_version(rng, release):
    build = rng.randrange(10000000, 99999999)
    kind = rng.choice(["1OEM", "1hnw"])
    return "%d.%d.%d.%d-%s.%s.0.0.%d" % (rng.randrange(1, 30), rng.randrange(100),
                                         rng.randrange(100), rng.randrange(1000), kind,
                                         release.split()[-1].replace(".", "")[:3], build)


def firmware_item(rng):
    item = {"firmware": "%d.%d.%d.%04d" % (rng.randrange(1, 30), rng.randrange(10),
                                          rng.randrange(10), rng.randrange(10000))}
    if rng.random() < 0.6:
        item["koraSupport"] = {"tier": rng.sample(TIERS, rng.randrange(1, 3)),
                               "mode": rng.sample(MODES, rng.randrange(1, 3))}
    item["fwfiles"] = []
    if rng.random() < 0.3:
        item["fwfiles"].append({"link": "https://dl.example.com/fw/%d.bin" % rng.randrange(10**6),
                                "sha1": "%040x" % rng.getrandbits(160), "type": "rom"})
    return item


def driver_entry(rng):
    entry = {"type": rng.choice(["inbox", "async"])}
    entry["firmwares"] = [firmware_item(rng) for _ in range(rng.randrange(0, 3))]
    entry["driver"] = {"link": "https://dl.example.com/drv/%d.zip" % rng.randrange(10**6),
                       "sha1": ""}
    if rng.random() < 0.2:
        entry["eula"] = "eula-%d" % rng.randrange(40)
    return entry


def releases(rng, drivers, with_modes=True):
    out = {}
    for release in sorted(rng.sample(RELEASES, rng.randrange(2, 6)), key=RELEASES.index):
        body = {}
        if with_modes and rng.random() < 0.7:
            body["koraSupport"] = rng.sample(["All Flash", "Hybrid"], rng.randrange(1, 3))
        for driver in rng.sample(drivers, rng.randrange(1, 3)):
            body[driver] = {driver_version(rng, release): driver_entry(rng)
                            for _ in range(rng.randrange(1, 3))}
        out[release] = body
    return out


def pci(rng, entry):
    entry.update({"vid": rng.choice(VENDORS), "did": hex4(rng), "svid": hex4(rng),
                  "ssid": hex4(rng)})
    return entry


def controller(rng, n):
    entry = pci(rng, {})
    entry.update({"id": 10000 + n, "model": "Controller %d" % n, "devicetype": "SCSI",
                  "hwglink": "https://hcl.example.com/d?id=%d" % (10000 + n)})
    if rng.random() < 0.5:
        entry["koraSupport"] = {"mode": rng.sample(MODES, rng.randrange(1, 3))}
    entry["releases"] = releases(rng, CONTROLLER_DRIVERS)
    return entry


def ssd(rng, n):
    if rng.random() < 0.5:
        entry = pci(rng, {})
        entry.update({"id": 30000 + n, "model": "NVMe %d" % n, "vendor": "VENDOR%d" % (n % 9),
                      "devicetype": "NVMe", "productid": "NVME-%08d" % n,
                      "capacity": rng.choice([800, 960, 1600, 1920, 3840]),
                      "hwglink": "https://hcl.example.com/d?id=%d" % (30000 + n)})
        entry["releases"] = releases(rng, NVME_DRIVERS)
        return entry
    return disk(rng, 30000 + n, "SSD")


def disk(rng, n, kind):
    return {"id": n, "model": "%s %d" % (kind, n), "vendor": "VENDOR%d" % (n % 7),
            "devicetype": "SCSI", "productid": "P%07d" % n,
            "partnumber": ", ".join("%06d-B21" % rng.randrange(10**6)
                                    for _ in range(rng.randrange(1, 3))),
            "hwglink": "https://hcl.example.com/d?id=%d" % n,
            "releases": {r: [{"firmware": "F%03d" % rng.randrange(1000)}]
                         for r in rng.sample(RELEASES, rng.randrange(1, 4))}}


def nic(rng, n):
    entry = pci(rng, {})
    entry.update({"id": 100000 + n, "model": "Ethernet %d" % n, "devicetype": "NIC",
                  "hwglink": "https://hcl.example.com/d?id=%d" % (100000 + n)})
    entry["releases"] = releases(rng, NIC_DRIVERS, with_modes=False)
    return entry


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name, default in [("controllers", 6000), ("ssd", 9000), ("hdd", 11250), ("nic", 2250),
                          ("pnic", 1125), ("seed", 1)]:
        parser.add_argument("--" + name, type=int, default=default)
    parser.add_argument("--scale", type=float, default=1.0)
    parser.add_argument("output")
    args = parser.parse_args()
    for name in ("controllers", "ssd", "hdd", "nic", "pnic"):
        setattr(args, name, round(getattr(args, name) * args.scale))
    rng = random.Random(args.seed)
    document = {
        "data": {
            "controller": [controller(rng, n) for n in range(args.controllers)],
            "ssd": [ssd(rng, n) for n in range(args.ssd)],
            "hdd": [disk(rng, 60000 + n, "HDD") for n in range(args.hdd)],
            "nic": [nic(rng, n) for n in range(args.nic)],
            "pnic": [pci(rng, {"id": 120000 + n, "model": "pnic %d" % n,
                               "releases": {r: [] for r in RELEASES[:3]}})
                     for n in range(args.pnic)],
        },
        "eula": {"eula-%d" % n: "Licence text %d. " % n * 20 for n in range(40)},
        "jsonUpdatedTime": "March 14, 2023, 09:30 PM PDT",
        "supportedReleases": RELEASES,
    }
    with open(args.output, "w", encoding="utf-8") as out:
        json.dump(document, out, separators=(",", ":"))


if __name__ == "__main__":
    main()
