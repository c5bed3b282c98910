/*
 * Walks the record table and recomputes each record's pieces, then looks the record up in the
 * stored list of every piece. Records on the dirty list are passed over, since their lists may lag
 * behind. The first gap ends the walk with a sentence, and damage or read errors are turned into
 * sentences too, so a caller only compares the result with an empty string. The title search
 * builds its folded copy afresh on each call and keeps nothing between calls.
 */
#include "tests/support/find_checks.h"

#include "find/folded_titles.h"
#include "find/index_state.h"
#include "find/list_reader.h"
#include "find/record_tokens.h"
#include "find/varint.h"
#include "store/connection.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zembrel::testing {

std::string FindIndexDisagreement(const std::string& path) {
    try {
        const std::unique_ptr<SQLite::Database> connection =
            store::OpenRecordFile(path, store::Access::ReadOnly);
        SQLite::Database& db = *connection;
        // One read transaction covers the dirty list, the piece lists and the rows, so a write
        // from elsewhere cannot make them disagree halfway through.
        db.exec("BEGIN");
        if (!find::detail::usable(db))
            return {};
        std::vector<std::int64_t> dirty;
        // The order matters: the dirty check below is a binary search.
        SQLite::Statement ids(db, R"(SELECT id FROM "ZembrelFindDirty" ORDER BY id)");
        while (ids.executeStep())
            dirty.push_back(ids.getColumn(0).getInt64());
        find::detail::ListReader lists(db);
        std::unordered_map<find::Token, std::vector<std::int64_t>> postings;
        SQLite::Statement rows(db,
                               R"(SELECT rowid, "程序名称", "附注" FROM "Zembrel" ORDER BY rowid)");
        std::string folded;
        std::vector<find::Token> tokens;
        while (rows.executeStep()) {
            const std::int64_t rowid = rows.getColumn(0).getInt64();
            if (std::binary_search(dirty.begin(), dirty.end(), rowid))
                continue;
            find::detail::recordTokens(find::detail::textOf(rows.getColumn(1)),
                                       find::detail::textOf(rows.getColumn(2)), folded, tokens);
            for (const find::Token token : tokens) {
                // Each list is read once and kept, as many records share a piece. The binary
                // search in it relies on ascending rowids.
                auto found = postings.find(token);
                if (found == postings.end())
                    found = postings.emplace(token, lists.rowids(token)).first;
                if (!std::binary_search(found->second.begin(), found->second.end(), rowid))
                    return "record " + std::to_string(rowid) + " is not listed under piece " +
                           std::to_string(token);
            }
        }
        return {};
    } catch (const find::detail::Damaged&) {
        return "a list of the index is damaged";
    } catch (const store::StoreError& e) {
        return std::string("the index cannot be read: ") + e.what();
    } catch (const SQLite::Exception& e) {
        return std::string("the index cannot be read: ") + e.what();
    }
}

int FindTitleRow(int count, int selectedRow, const std::function<std::string_view(int)>& titleAt,
                 const find::TextMatcher& matcher) {
    find::FoldedTitles titles;
    titles.build(count, titleAt);
    return titles.findRow(selectedRow, matcher);
}

} // namespace zembrel::testing
