#!/usr/bin/env python3
"""Runs the benchmarks that carry a speed goal (and a few kept without one) and prints the table.

Each benchmark binary runs once with five repetitions; a ratio is taken from the medians of one
run, so a measure and its reference always come from the same process on the same machine.
    python3 bench/goals.py [bench folder, default build/bench/bench]
    python3 bench/goals.py --names    the benchmarks the table reads, one a line:
                                      "<binary> <benchmark> [<the counters it reads of it>...]"
Build the benchmarks first: bash scripts/build.sh bench
The table is printed whole: a measure whose binary is missing or fails, or whose benchmark or
counter is not in the binary's results, is a row that says so; then the status is 1.
"""
import argparse
import json
import os
import subprocess
import sys

# (binary, what, reference, goal as (">=" | "<=", number) or None, how the ratio is taken); a
# measure without a goal keeps its figure in the table
# how: ("counter", benchmark, counter) | ("rate", measured, reference) | ("time", measured, reference)
#   rate: measured rate / reference rate (bytes or items per second; inverse time when neither)
#   time: measured time / reference time
def lag_goal_ms(lag):
    """What learning a host's need costs beyond lag 1, behind a link without a rate limit (the README's
    "about 4 s, plus the time to grow to that need"): half of lag 1 (150 ms), the one 4 s wait at
    the cap (256 KiB before a rate shows), the probe's growth past it to the need at 1 MiB a second,
    and for a need above the 384 KiB cap 250 ms of stalls; writes average about 1,380 bytes."""
    need = lag * 1380
    grow = max(0, need - 256 * 1024) * 1000 / (1024 * 1024)
    stalls = 250 if need > 384 * 1024 else 0
    return round((150 + 4000 + grow + stalls) / 10) * 10


GOALS = [
    ("bench_Relay", "relay throughput, emulator -> plug-in -> module and back", "raw loopback TCP",
     None, ("counter", "Relay/EchoThroughput/real_time", "vs_raw")),
    ("bench_Relay", "relay CPU time per MiB, plug-in process", "minimal socket relay",
     ("<=", 2.0), ("counter", "Relay/EchoThroughput/real_time", "vs_minimal")),
    ("bench_Relay", "relay module -> remote through a rate-limited host", "the host's link rate",
     (">=", 0.9), ("counter", "Relay/ModuleToRemoteLimited/real_time", "vs_link")),
    ("bench_Relay", "relay round trip of a 100-byte message", "raw loopback TCP round trip",
     ("<=", 3.0), ("counter", "Relay/RoundTrip100/real_time", "vs_raw")),
    ("bench_Relay", "relay module -> remote, 64 MiB, the observed client (lag 150)", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/150/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 200 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/200/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 256 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/256/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 280 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/280/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 300 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/300/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 320 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/320/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 500 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/500/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 900 wait", "a host completing at once (lag 1)",
     ("<=", 1.5), ("counter", "RelayLag/900/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 950 wait", "a host completing at once (lag 1)",
     ("<=", 3.0), ("counter", "RelayLag/950/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, a host completing once 975 wait", "a host completing at once (lag 1)",
     ("<=", 3.0), ("counter", "RelayLag/975/iterations:1/manual_time", "vs_lag1")),
    ("bench_Relay", "relay module -> remote, 64 MiB, no link limit, the observed client: ms beyond lag 1",
     "a host completing at once (lag 1), no link limit",
     ("<=", 600), ("counter", "RelayLagUnlimited/150/iterations:1/manual_time", "over_lag1_ms")),
    ("bench_Relay", "relay module -> remote, 64 MiB, no link limit, a host completing once 200 wait: ms beyond lag 1",
     "a host completing at once (lag 1), no link limit",
     ("<=", 4150), ("counter", "RelayLagUnlimited/200/iterations:1/manual_time", "over_lag1_ms")),
] + [
    ("bench_Relay", f"relay module -> remote, 64 MiB, no link limit, a host completing once {lag} wait: ms beyond lag 1",
     "a host completing at once (lag 1), no link limit",
     ("<=", lag_goal_ms(lag)), ("counter", f"RelayLagUnlimited/{lag}/iterations:1/manual_time", "over_lag1_ms"))
    for lag in range(160, 401, 20) if lag != 200
] + [
    ("bench_Relay", "relay module -> remote, 64 MiB, no link limit, a host completing once 256 wait: ms beyond lag 1",
     "a host completing at once (lag 1), no link limit",
     ("<=", 4225), ("counter", "RelayLagUnlimited/256/iterations:1/manual_time", "over_lag1_ms")),
    ("bench_Relay", "relay module -> remote, 64 MiB, no link limit, a host completing once 500 wait: ms beyond lag 1",
     "a host completing at once (lag 1), no link limit",
     ("<=", 4800), ("counter", "RelayLagUnlimited/500/iterations:1/manual_time", "over_lag1_ms")),
    ("bench_Relay", "relay module -> remote, 64 MiB, no link limit, a host completing once 975 wait: ms beyond lag 1",
     "a host completing at once (lag 1), no link limit",
     ("<=", 5420), ("counter", "RelayLagUnlimited/975/iterations:1/manual_time", "over_lag1_ms")),
    ("bench_UtilsConcurrency", "CRC-32 at 1600 bytes", "zlib crc32",
     (">=", 5.0), ("counter", "BM_UpdateCRC32/1600", "vs_zlib")),
    ("bench_SessTranspLayer", "session pair, 1600-byte packets, one thread: time of a crossing",
     "the protocol's own CRC work of a crossing (ISA-L)",
     ("<=", 1.5), ("counter", "BM_StlPairThroughput/1/real_time", "vs_floor")),
    ("bench_iCore", "message post-to-execute latency", "Asio post",
     ("<=", 1.1), ("time", "BM_MsgThreadPostLatency/real_time", "BM_AsioPostLatency/real_time")),
    ("bench_iCore", "message post throughput, 1 producer", "Asio post",
     (">=", 1.0), ("rate", "BM_MsgThreadPostThroughput/1/real_time", "BM_AsioPostThroughput/1/real_time")),
    ("bench_BvNet", "TCP round trip of a small message", "raw Asio",
     (">=", 0.4), ("rate", "BM_BvNetPingPong/real_time", "BM_AsioPingPong/real_time")),
    ("bench_BvNet", "TCP round trip of a small message, the thread model alone: raw sockets, a client and a server thread, one thread reading both, every thread polling",
     "raw Asio", None, ("rate", "BM_PolledThreadsPingPong/real_time", "BM_AsioPingPong/real_time")),
    ("bench_BvNet", "TCP round trip of a small message", "the thread model alone (the row above)",
     None, ("rate", "BM_BvNetPingPong/real_time", "BM_PolledThreadsPingPong/real_time")),
    ("bench_BvLogV2", "active log record into a discarding device", "spdlog pattern formatter, discarding sink",
     (">=", 0.5), ("rate", "BM_BvLogActiveQuickFormatDiscard", "BM_SpdlogActivePatternDiscard")),
    # Each write on a thread not of the module holds SIGXFSZ off around it (two system calls more
    # than the reference makes), so a write past a file-size limit fails instead of ending the host.
    ("bench_BvLogV2Files", "plain file log, flush per record", "spdlog basic file sink",
     (">=", 0.65), ("rate", "BM_BvLogPlainFileFlushEach", "BM_SpdlogBasicFileFlushEach")),
    ("bench_BvMeta", "meta object round trip, 10 strings", "msgpack-cxx direct",
     (">=", 0.5), ("rate", "BM_RoundTrip_Meta<MetaStrings>/10", "BM_RoundTrip_Direct<DirectStrings>/10")),
    ("bench_BvMeta", "meta object round trip, 1000 strings", "msgpack-cxx direct",
     (">=", 0.5), ("rate", "BM_RoundTrip_Meta<MetaStrings>/1000", "BM_RoundTrip_Direct<DirectStrings>/1000")),
    ("bench_BvMeta", "meta object round trip, 10000 strings", "msgpack-cxx direct",
     (">=", 0.5), ("rate", "BM_RoundTrip_Meta<MetaStrings>/10000", "BM_RoundTrip_Direct<DirectStrings>/10000")),
    ("bench_BvMeta", "meta object round trip, 1 MB byte array", "msgpack-cxx direct",
     (">=", 0.5), ("rate", "BM_RoundTrip_Meta<MetaBinary>", "BM_RoundTrip_Direct<DirectBinary>")),
    ("bench_MbProtocol", "media-bridge exchange, 1 KB", "msgpack-cxx pack + unpack + copy",
     (">=", 0.5), ("rate", "Exchange/1024", "ExchangeReference/1024")),
    ("bench_MbProtocol", "media-bridge exchange, 64 KB", "msgpack-cxx pack + unpack + copy",
     (">=", 0.5), ("rate", "Exchange/65536", "ExchangeReference/65536")),
    ("bench_QtSharedMemTransp", "shared-memory ring write + read, 16 KB ring", "memcpy",
     (">=", 0.5), ("counter", "BM_RingWriteRead/16384", "vs_memcpy")),
    ("bench_QtSharedMemTransp", "shared-memory ring write + read, 1 MB ring", "memcpy",
     None, ("counter", "BM_RingWriteRead/1048576", "vs_memcpy")),
    ("bench_UtilsFormats", "zip extraction", "minizip",
     (">=", 0.8), ("rate", "BM_UnzipDoUnzip/real_time", "BM_UnzipMinizipDirect/real_time")),
    ("bench_UtilsFormats", "gzip compression", "zlib",
     (">=", 0.9), ("rate", "BM_GzipCompress", "BM_GzipCompressZlibDirect")),
    ("bench_UtilsFormats", "gzip decompression", "zlib",
     (">=", 0.9), ("rate", "BM_GzipDecompress", "BM_GzipDecompressZlibDirect")),
    ("bench_UtilsFormats", "XML reading", "pugixml",
     (">=", 0.5), ("rate", "BM_XmlParser", "BM_XmlPugixmlDirect")),
    ("bench_UtilsFormats", "XML reading, a root name of 20,000 characters over 5,000 children", "pugixml",
     (">=", 0.25), ("rate", "BM_XmlParserHostile", "BM_XmlPugixmlDirectHostile")),
    ("bench_UtilsAlloc", "block allocator, blocks freed one by one, small sizes", "malloc/free",
     (">=", 1.0), ("rate", "BM_BlockAlloc_Free/0", "BM_Malloc/0")),
    ("bench_UtilsAlloc", "block allocator, blocks freed one by one, full range", "malloc/free",
     (">=", 1.0), ("rate", "BM_BlockAlloc_Free/1", "BM_Malloc/1")),
    ("bench_UtilsAlloc", "per-thread allocator, freed one by one, small sizes", "malloc/free",
     (">=", 1.0), ("rate", "BM_ThreadAlloc_Free/0", "BM_Malloc/0")),
    ("bench_UtilsAlloc", "per-thread allocator, freed one by one, full range", "malloc/free",
     (">=", 1.0), ("rate", "BM_ThreadAlloc_Free/1", "BM_Malloc/1")),
    ("bench_UtilsAlloc", "block allocator, released together, small sizes", "malloc/free",
     (">=", 1.0), ("rate", "BM_BlockAlloc_ReleaseTogether/0", "BM_Malloc/0")),
]


class Missing(Exception):
    """A measure the table cannot take; its text goes into the row."""


def run(folder, binary):
    """The medians of the binary's benchmarks by name, or Missing."""
    path = os.path.join(folder, binary)
    if not os.access(path, os.X_OK):
        raise Missing(f"{binary} not found in {folder}")
    # the whole relay-lag blast, whatever a short run's setting left in the environment
    env = {k: v for k, v in os.environ.items() if k != "BV_RELAY_LAG_MIB"}
    done = subprocess.run([path, "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                           "--benchmark_format=json"], capture_output=True, text=True, env=env)
    if done.returncode != 0:
        raise Missing(f"{binary} failed (status {done.returncode})")
    try:
        benchmarks = json.loads(done.stdout)["benchmarks"]
    except (ValueError, KeyError, TypeError):
        raise Missing(f"{binary} wrote no benchmark results") from None
    medians = {}
    for b in benchmarks:
        if b.get("aggregate_name") == "median":
            medians[b["run_name"]] = b
    return medians


def find(medians, binary, name):
    if name not in medians:
        raise Missing(f"no benchmark {name} in {binary}")
    return medians[name]


def rate(b):
    for key in ("bytes_per_second", "items_per_second"):
        if key in b:
            return b[key]
    return 1.0 / b["real_time"]


def ratio(medians, binary, how):
    kind, a, b = how
    if kind == "counter":
        measured = find(medians, binary, a)
        if b not in measured:
            raise Missing(f"no counter {b} in {a} of {binary}")
        return measured[b]
    measured, reference = find(medians, binary, a), find(medians, binary, b)
    if kind == "time":
        return measured["real_time"] / reference["real_time"]
    return rate(measured) / rate(reference)


def names():
    """Each (binary, benchmark, counters read of it) the table reads, in its order, once."""
    read = {}
    for binary, _, _, _, (kind, a, b) in GOALS:
        if kind == "counter":
            read.setdefault((binary, a), []).append(b)
            continue
        for name in (a, b):
            read.setdefault((binary, name), [])
    return [(binary, name, counters) for (binary, name), counters in read.items()]


def table(folder):
    """Prints the table; whether every measure was taken."""
    results = {}
    whole = True
    print("| measure | reference in the same run | goal | median of 5 | met |")
    print("|---|---|---|---|---|")
    for binary, what, reference, goal, how in GOALS:
        shown = "none" if goal is None else f"{goal[0]} {goal[1]:g}"
        try:
            if binary not in results:
                try:
                    results[binary] = run(folder, binary)
                except Missing as missing:
                    results[binary] = missing
            if isinstance(results[binary], Missing):
                raise results[binary]
            value = ratio(results[binary], binary, how)
        except Missing as missing:
            whole = False
            print(f"| {what} | {reference} | {shown} | not taken: {missing} | - |")
            continue
        if goal is None:
            print(f"| {what} | {reference} | none | {value:.2f} | - |")
            continue
        op, limit = goal
        met = value >= limit if op == ">=" else value <= limit
        print(f"| {what} | {reference} | {shown} | {value:.2f} | {'yes' if met else 'no'} |")
    return whole


def main():
    parser = argparse.ArgumentParser(description="The table of the speed goals.")
    parser.add_argument("folder", nargs="?", default="build/bench/bench", help="the benchmark binaries' folder")
    parser.add_argument("--names", action="store_true", help="print the benchmarks the table reads and end")
    args = parser.parse_args()
    if args.names:
        for binary, name, counters in names():
            print(binary, name, *counters)
        return 0
    return 0 if table(args.folder) else 1


if __name__ == "__main__":
    sys.exit(main())
