#pragma once

// The scan behind FindRecord, with its division of the work open to tests.

#include "find/find_record.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrel::find::detail {

// Records with rowids first..last, both included.
struct RowidRange {
    std::int64_t first;
    std::int64_t last;
    friend bool operator==(const RowidRange&, const RowidRange&) = default;
};

// How a scan divides its work.
struct ScanOptions {
    // Threads scanning at most, each with its own connection, while the
    // caller's thread answers their questions for `accept`; 1 scans on the
    // caller's thread alone.
    unsigned threads = 1;
    // Pieces the rowids are cut into, taken by the workers in search order.
    unsigned segments = 1;
    // No piece spans fewer rowids than this (when the table allows): a small
    // table is scanned in one piece, without threads.
    std::uint64_t minSegmentRowids = 1;
};

// What FindRecord uses on this machine: a worker per hardware thread.
ScanOptions DefaultScanOptions();

// The rowids from `minRowid` to `maxRowid` in search order (after
// `afterRowid` up to the end, then from the start up to and including
// `afterRowid`), cut into at most `segments` contiguous non-empty pieces of
// about equal span, each at least `minSegmentRowids` long where possible.
std::vector<RowidRange> PlanSegments(std::int64_t minRowid, std::int64_t maxRowid,
                                     std::int64_t afterRowid, unsigned segments,
                                     std::uint64_t minSegmentRowids);

// FindRecord with the work divided as `options` says; the result does not
// depend on it.
std::optional<std::int64_t> FindRecordScan(const std::string& path, const std::string& tableName,
                                           std::string_view query, SearchFields fields,
                                           std::int64_t afterRowid,
                                           const std::function<bool(std::int64_t)>& accept,
                                           const ScanOptions& options,
                                           const std::atomic<bool>* cancelled = nullptr);

} // namespace zembrel::find::detail
