#!/usr/bin/env python3
"""Prints the table of the large-library targets from the benchmarks' JSON
output: each measurement, its baseline from the same run, the limit and the
ratio (at most 1.00 meets the target)."""
import json
import sys

SIZES = (32767, 1000000)


def load(paths):
    runs = {}
    for path in paths:
        try:
            with open(path) as f:
                benchmarks = json.load(f)["benchmarks"]
        except (OSError, ValueError, KeyError):
            continue  # a program that ran no benchmark writes nothing
        for b in benchmarks:
            if b.get("run_type") == "aggregate":
                continue
            name = b["run_name"] if "run_name" in b else b["name"]
            # Drop "/iterations:N" and "/manual_time".
            key = "/".join(p for p in name.split("/")
                           if not p.startswith("iterations:") and p != "manual_time")
            if b.get("error_occurred"):
                runs[key] = {"error": b.get("error_message", "failed")}
                continue
            scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
            entry = {"ms": b["real_time"] * scale, "cpu_ms": b["cpu_time"] * scale}
            for counter in ("bytes_per_record", "own_bytes_per_record",
                            "title_bytes_per_record", "events_ms",
                            "longest_gap_ms", "peak_rss_mib", "fill_ms", "memory_x_text",
                            "growth_percent", "bytes_per_version"):
                if counter in b:
                    entry[counter] = b[counter]
            runs[key] = entry
    return runs


def main():
    runs = load(sys.argv[1:])

    def get(key, field="ms"):
        run = runs.get(key)
        if run is None:
            return None, "not run"
        if "error" in run:
            return None, run["error"]
        return run.get(field), None

    rows = []
    for n in SIZES:
        def row(target, measured, baseline, limit, how):
            rows.append((target, n, measured, baseline, limit, how))

        for label, bench in (("select a title", "BM_SelectTitle"),
                             ("previous", "BM_PreviousStep"),
                             ("next", "BM_NextStep")):
            row(label, get(f"{bench}/{n}"), None, 2.0, "ms")
        commit = get(f"BM_RawFsyncCommit/{n}")
        for label, bench in (("save a new record", "BM_SaveNewRecord"),
                             ("delete", "BM_DeleteRecord")):
            row(label, get(f"{bench}/{n}"), commit, 16.0, "ms beyond commit")
        # What another tool added is looked for in every write: the session's
        # save with the checks, and the checks alone.
        row("session save, checked", get(f"BM_SessionSave/{n}"),
            get(f"BM_RawCommittedInsert/{n}"), 16.0, "ms beyond commit")
        # The history: a save in place keeping its version, the window's
        # first screen of a record with 1,000 versions, the growth per version.
        row("save in place with history", get(f"BM_SessionSaveInPlace/{n}"),
            get(f"BM_RawCommittedInsert/{n}"), 16.0, "ms beyond commit")
        row("open a history of 1,000 versions", get(f"BM_OpenHistoryOf1000Versions/{n}"), None,
            50.0, "ms")
        row("file growth per version", get(f"BM_HistoryGrowth/{n}", "bytes_per_version"), None,
            None, "bytes/version of a 2.3 KB text (info)")
        row("who/when stamp", get(f"BM_StampOnSave/{n}"), None, None, "ms, every save (info)")
        row("write check: schema", get(f"BM_WriteCheckLook/{n}"), None, None,
            "ms, first write (info)")
        row("write check: cookie", get(f"BM_WriteCheckCookie/{n}"), None, None,
            "ms, every write (info)")
        for label, bench in (("enter edit mode", "BM_EnterEditMode"),
                             ("leave edit mode", "BM_LeaveEditMode")):
            row(label, get(f"{bench}/{n}"), None, 16.0, "ms")
        row("start-up", get(f"BM_ZembrelStart/{n}"), get("BM_MinimalQtWindowStart"), 4.0,
            "x minimal window")
        row("start-up (info)", get(f"BM_ZembrelStart/{n}"), get(f"BM_TextWindowStart/{n}"), None,
            "x window of as much text")
        row("memory", get(f"BM_ListMemory/{n}", "bytes_per_record"), None, 120.0,
            "bytes/record beyond titles")
        row("full reload (info)", get(f"BM_SessionAllTitles/{n}"), get(f"BM_RawTitleScan/{n}"),
            None, "x raw title scan")
        row("start-up frame gap", get(f"BM_StartupFrameGap/{n}", "longest_gap_ms"), None, None,
            "ms longest gap (info)")
        row("start-up peak memory", get(f"BM_StartupFrameGap/{n}", "peak_rss_mib"), None, 160.0,
            "MiB peak resident")
        row("save 1 s after show", get(f"BM_SaveOneSecondAfterShowFrameGap/{n}"), commit, 100.0,
            "ms beyond commit")
        row("save frame gap", get(f"BM_SaveOneSecondAfterShowFrameGap/{n}", "longest_gap_ms"),
            None, 100.0, "ms longest gap")
        rows.extend(gap_rows("", WINDOW_COMMANDS, n, get))
        row("backup", get(f"BM_Backup/{n}"), None, 120000.0, "ms")
        row("frame gap in backup", get(f"BM_FrameGapDuringBackup/{n}"), None, 50.0, "ms")
        row("save in backup", get(f"BM_SaveDuringBackup/{n}"), get(f"BM_SaveWithoutBackup/{n}"),
            100.0, "ms beyond commit")

    # The library on a server: the record file's limits plus one round trip.
    for n in SIZES:
        def row(target, measured, baseline, limit, how):
            rows.append((target, n, measured, baseline, limit, how))

        trip = get(f"BM_ServerRoundTrip/{n}")
        commit = get(f"BM_ServerRawCommit/{n}")
        row("server: round trip", trip, None, None, "ms (info)")
        row("server: open", get(f"BM_ServerOpen/{n}"), None, None, "ms connect, check (info)")
        row("server: 1st screen", get(f"BM_ServerFirstScreen/{n}"), trip, 16.0,
            "ms beyond round trip")
        row("server: full list", get(f"BM_ServerAllTitles/{n}"), None, None,
            "ms every title (info)")
        row("server: select", get(f"BM_ServerViewMemo/{n}"), trip, 2.0, "ms beyond round trip")
        row("server: reload", get(f"BM_ServerReloadAfterOneChange/{n}"), None, 1000.0,
            "ms after 1 change elsewhere")
        for label, bench in (("server: save new", "BM_ServerAdd"),
                             ("server: save mixed", "BM_ServerAddMixedText"),
                             ("server: delete", "BM_ServerRemove")):
            row(label, get(f"{bench}/{n}"), commit, 16.0, "ms beyond commit")
        row("server: save after other", get(f"BM_ServerSaveAfterAnotherCopy/{n}"), commit, 16.0,
            "ms beyond commit, list updated")
        row("server: find title", get(f"BM_ServerFindTitleInList/{n}"), None, 200.0,
            "ms in the list")
        row("server: find title", get(f"BM_ServerFindTitleMissing/{n}"), None, 200.0,
            "ms on the server")
        for label, bench in (("server: find text", "BM_ServerFindTextMissing"),
                             ("server: find 1 char", "BM_ServerFindTextMissingOneCharacter"),
                             ("server: find common", "BM_ServerFindTextMissingCommonCharacters")):
            row(label, get(f"{bench}/{n}"), None, 500.0, "ms")

    # Export and import of 100,000 records on a server, each a process of its
    # own: time, and peak memory that does not grow with the library.
    for label, bench in (("server: export", "BM_ServerExport"),
                         ("server: import", "BM_ServerImport")):
        rows.append((label, 100000, get(f"{bench}/100000"), None, 60000.0, "ms"))
        rows.append((label + " memory", 100000, get(f"{bench}/100000", "peak_rss_mib"), None,
                     64.0, "MiB peak resident"))

    # Commands through the window on a server library.
    for n in SERVER_WINDOW_SIZES:
        rows.extend(gap_rows("server: ", SERVER_WINDOW_COMMANDS, n, get))

    # Records of one line: the size is the text's, not the library's.
    for mb in (1, 100):
        n = f"{mb} MB"
        key = f"BM_ShowLongLine/{mb}"
        rows.append(("long line shows", n, get(key), None, 200.0, "ms click to paint"))
        rows.append(("long line frame gap", n, get(key, "longest_gap_ms"), None, 100.0,
                     "ms longest gap"))
        rows.append(("long line whole", n, get(key, "fill_ms"), None, None,
                     "ms until all is in (info)"))
        # A megabyte is below the window's own fixed costs (fonts, caches), so
        # only the large record's memory is held to the limit.
        rows.append(("long line memory", n, get(key, "memory_x_text"), None,
                     4.0 if mb >= 100 else None, "x the text's size"))

    rows += find_rows(runs, get, "")
    return print_rows(rows, "")


# Commands through the window, each from its start until its end shows: the
# longest frame gap in it, and its time for information.
WINDOW_COMMANDS = (("down x50", "BM_DownBurstFrameGap", "ms to the last text"),
                   ("find title", "BM_FindMissingFrameGap/titles", "ms to no-match message"),
                   ("find text", "BM_FindMissingFrameGap/texts", "ms to no-match message"),
                   ("delete+undo", "BM_DeleteUndoFrameGap", "ms to the record back"),
                   ("trash 10k", "BM_TrashWindowFrameGap", "ms to its window shown"),
                   ("restore list 11", "BM_RestoreListFrameGap", "ms to its list shown"))
SERVER_WINDOW_SIZES = (32767, 100000)
SERVER_WINDOW_COMMANDS = tuple((label, bench.replace("BM_", "BM_Server", 1), how)
                               for label, bench, how in WINDOW_COMMANDS
                               if bench != "BM_RestoreListFrameGap")


def gap_rows(prefix, commands, n, get):
    rows = []
    for label, bench, how in commands:
        rows.append((f"{prefix}{label} gap", n, get(f"{bench}/{n}", "longest_gap_ms"), None, 50.0,
                     "ms longest gap"))
        rows.append((f"{prefix}{label} (info)", n, get(f"{bench}/{n}"), None, None,
                     f"{how} (info)"))
    return rows


FIRST_HIT_SIZES = (1000, 100000, 1000000)
FIRST_HITS = (("rare", "a rare text"), ("F3", "F3 around to it"), ("missing", "missing"),
              ("latin", "missing latin"), ("one", "missing 1 char"),
              ("common", "missing, common start"), ("chinese", "missing, common chars"),
              ("pair", "\u6211\u4eec (28 %)"), ("char", "\u7684 (1 char)"), ("ascii", "in (2 bytes)"))


def first_hit_rows(runs, get, suffix):
    """Time to the first hit (or to "not found") of each query of the find
    table, through the own index beside SQLite's FTS5 with the trigram
    tokenizer; then both indexes' sizes."""
    rows = []
    for n in FIRST_HIT_SIZES:
        def row(target, measured, baseline, limit, how):
            rows.append((target + suffix, n, measured, baseline, limit, how))

        for label, what in FIRST_HITS:
            fts = get(f"BM_FirstHit/fts5/{label}/{n}")
            row(f"1st hit {what}", get(f"BM_FirstHit/index/{label}/{n}"),
                fts if fts[0] is not None else None, 20.0, "ms (baseline: FTS5)")
        fts_size = get(f"BM_Fts5Size/{n}", "bytes_per_record")
        row("find index bytes/record", get(f"BM_Fts5Size/{n}", "own_bytes_per_record"),
            fts_size if fts_size[0] is not None else None, None, "(info; baseline: FTS5)")
    return rows


def find_rows(runs, get, suffix):
    """The find table: the index beside the scan, on realistic and uniform
    texts, and what the index costs."""
    rows = []
    for n in SIZES:
        def row(target, measured, baseline, limit, how):
            rows.append((target + suffix, n, measured, baseline, limit, how))

        for texts in ("realistic", "uniform"):
            short = texts[:4]
            for label, bench in (("title, rare", "BM_FindTitleRare"),
                                 ("title, missing", "BM_FindTitleMissing"),
                                 ("title, 1st", "BM_FindTitleMissingFirstAfterFill"),
                                 ("title, saved", "BM_FindTitleMissingAfterSave"),
                                 ("title, edited", "BM_FindTitleMissingAfterEdit")):
                row(f"find {label} {short}", get(f"{bench}/{texts}/{n}"), None, 50.0, "ms")
            for label in ("rare", "F3", "missing", "latin", "one", "common", "chinese"):
                row(f"text {label} {short}", get(f"BM_FindText/{texts}/{label}/index/{n}"),
                    get(f"BM_FindText/{texts}/{label}/scan/{n}"), 100.0, "ms (baseline: scan)")
            row(f"index size {short}", get(f"BM_IndexSize/{texts}/{n}", "growth_percent"), None,
                None, "% of the file without it")
            for what in ("save", "edit", "delete"):
                # The work is the processor's: the commit's wait for the disk,
                # which the index adds little to, varies by more than it
                # costs on a shared machine. The clock's difference is shown
                # beside it.
                row(f"keep on {what} {short}", get(f"BM_Write/{texts}/{what}/kept/{n}", "cpu_ms"),
                    get(f"BM_Write/{texts}/{what}/plain/{n}", "cpu_ms"), 5.0,
                    "ms CPU beyond commit")
                row(f"keep on {what} {short}, clock", get(f"BM_Write/{texts}/{what}/kept/{n}"),
                    get(f"BM_Write/{texts}/{what}/plain/{n}"), None,
                    "ms (info; baseline: commit)")
                row(f"session {what} {short}", get(f"BM_Write/{texts}/{what}/session/{n}"),
                    get(f"BM_Write/{texts}/{what}/plain/{n}"), None, "ms (info; baseline: commit)")
            row(f"fold 1 record {short}", get(f"BM_FoldOne/{texts}/{n}"), None, None, "ms")
            row(f"build index {short}", get(f"BM_IndexBuild/{texts}/{n}"), None, None, "ms")
    return rows


def print_rows(rows, title):
    if title:
        print(title)
    print(f"{'target':<26} {'records':>9} {'measured':>10} {'baseline':>10} {'limit':>28} {'ratio':>7}")
    failed = False
    for target, n, (value, error), baseline, limit, how in rows:
        base_value, base_error = baseline if baseline else (None, None)
        if value is None or (baseline and base_value is None):
            print(f"{target:<26} {n:>9} {'n/a':>10} {'':>10} {'':>28} {'':>7}  "
                  f"({error or base_error})")
            failed = failed or limit is not None
            continue
        if how in ("ms beyond commit", "ms CPU beyond commit", "ms beyond round trip"):
            ratio = (value - base_value) / limit
        elif how == "x minimal window":
            ratio = value / (limit * base_value)
        elif how in ("x raw title scan", "x window of as much text"):
            ratio = value / base_value
        elif limit is None:
            ratio = None
        else:
            ratio = value / limit
        limit_text = f"{limit:g} {how}" if limit is not None else how
        base_text = f"{base_value:.3f}" if baseline else ""
        mark = "" if limit is None or ratio <= 1 else "  over"
        failed = failed or mark != ""
        ratio_text = f"{ratio:>7.2f}" if ratio is not None else f"{'':>7}"
        print(f"{target:<26} {n:>9} {value:>10.3f} {base_text:>10} {limit_text:>28} "
              f"{ratio_text}{mark}")
    print("\ntimes in ms (memory in bytes); ratio <= 1.00 meets the target")
    return 1 if failed else 0


def main_with_cores():
    """The main table; then, when the find benchmark also ran held to four
    cores (bench_find_4cores.json), its find table."""
    status = main()
    held = [p.replace("bench_find.json", "bench_find_4cores.json")
            for p in sys.argv[1:] if p.endswith("bench_find.json")]
    runs = load(held)
    if runs:
        def get(key, field="ms"):
            run = runs.get(key)
            if run is None:
                return None, "not run"
            if "error" in run:
                return None, run["error"]
            return run.get(field), None
        print()
        status |= print_rows(find_rows(runs, get, ""), "held to 4 cores (taskset -c 0-3):")
        print()
        status |= print_rows(first_hit_rows(runs, get, ""),
                             "first hits, held to 4 cores (taskset -c 0-3):")
    return status


if __name__ == "__main__":
    sys.exit(main_with_cores())
