#!/usr/bin/env python3
"""resident_pages.py PID: where a running process's resident memory is.

Prints the resident set split as /proc/PID/smaps_rollup splits it (file-backed and anonymous,
shared and private), then each mapped file's resident kB, and for the shared libraries which of
their ELF sections those pages hold (from /proc/PID/pagemap: a page is counted where it is
present in the process's page table), so that what the dynamic linker reads at start (symbol
and relocation tables), the code that ran, and the data relocated in place are told apart.
Then the anonymous regions: the heap, thread stacks and the rest. Run as the process's own user
or root (reading whether a page is present needs no other privilege).
"""
import collections
import os
import re
import struct
import subprocess
import sys

PAGE = os.sysconf("SC_PAGE_SIZE")

# Sections grouped by why they are read.
GROUPS = [
    ("link tables", re.compile(r"^\.(dynsym|dynstr|gnu\.hash|hash|gnu\.version.*|rela?\..*|relr\..*|dynamic)$")),
    ("code", re.compile(r"^\.(text|plt.*|init|fini)$")),
    ("relocated data", re.compile(r"^\.(data\.rel\.ro|got.*|init_array|fini_array|data)$")),
    ("read-only data", re.compile(r"^\.(rodata.*|eh_frame.*|gcc_except_table|note.*|interp)$")),
]


def group_of(section):
    for name, pattern in GROUPS:
        if pattern.match(section):
            return name
    return "other"


def sections(path):
    """[(file offset, size, name)] of the file's sections that occupy file bytes."""
    try:
        out = subprocess.run(["readelf", "-SW", path], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return []
    found = []
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+([0-9a-f]+)", line)
        if m and m.group(2) != "NOBITS":
            found.append((int(m.group(3), 16), int(m.group(4), 16), m.group(1)))
    return sorted(found)


def present_pages(pagemap, start, end):
    """Virtual addresses of the present pages in [start, end)."""
    pagemap.seek(start // PAGE * 8)
    data = pagemap.read((end - start) // PAGE * 8)
    for i in range(len(data) // 8):
        (entry,) = struct.unpack_from("<Q", data, i * 8)
        if entry >> 63 & 1:
            yield start + i * PAGE


def main():
    pid = sys.argv[1]
    rollup = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                rollup[parts[0][:-1]] = int(parts[1])
    print("resident %d kB: file-backed %d kB (shared %d, private %d), anonymous %d kB"
          % (rollup["Rss"], rollup["Rss"] - rollup["Anonymous"], rollup["Shared_Clean"] + rollup["Shared_Dirty"],
             rollup["Private_Clean"], rollup["Anonymous"]))
    print("private dirty %d kB, proportional share (PSS) %d kB" % (rollup["Private_Dirty"], rollup["Pss"]))
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("Threads:", "VmHWM:")):
                print(line.strip())

    by_file = collections.defaultdict(lambda: collections.Counter())
    anonymous = collections.Counter()
    section_cache = {}
    threads = len(os.listdir(f"/proc/{pid}/task"))
    with open(f"/proc/{pid}/maps") as maps, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for line in maps:
            fields = line.split(None, 5)
            start, end = (int(x, 16) for x in fields[0].split("-"))
            offset = int(fields[2], 16)
            name = fields[5].strip() if len(fields) == 6 else ""
            pages = list(present_pages(pagemap, start, end))
            if not pages:
                continue
            kb = len(pages) * PAGE // 1024
            if not name.startswith("/"):
                label = name or ("thread stacks and other anonymous" if "rw" in fields[1] else "anonymous (other)")
                anonymous[label] += kb
                continue
            if name not in section_cache:
                section_cache[name] = sections(name) if ".so" in name or os.access(name, os.X_OK) else []
            secs = section_cache[name]
            for page in pages:
                at = offset + (page - start)
                group = "mapped file" if not secs else "other"
                for sec_offset, size, sec_name in secs:
                    if sec_offset <= at < sec_offset + size or (at <= sec_offset < at + PAGE):
                        group = group_of(sec_name)
                        break
                if "w" in fields[1] and secs:
                    group = "relocated data"
                by_file[name][group] += PAGE // 1024

    order = ["link tables", "code", "relocated data", "read-only data", "other", "mapped file"]
    print()
    print("%-44s %7s  %s" % ("mapped file", "kB", "  ".join("%s" % o for o in order[:-1])))
    total = 0
    for name, groups in sorted(by_file.items(), key=lambda item: -sum(item[1].values())):
        kb = sum(groups.values())
        total += kb
        print("%-44s %7d  %s" % (os.path.basename(name)[:44], kb,
                                  "  ".join("%*d" % (len(o), groups.get(o, 0)) for o in order[:-1])))
    sums = collections.Counter()
    for groups in by_file.values():
        sums.update(groups)
    print("%-44s %7d  %s" % ("all files", total, "  ".join("%*d" % (len(o), sums.get(o, 0)) for o in order[:-1])))
    print()
    print("anonymous regions (%d threads):" % threads)
    for label, kb in anonymous.most_common():
        print("  %-42s %7d kB" % (label, kb))


if __name__ == "__main__":
    main()
