// The title search over the list: the folded titles, in parts of a few rows
// so that every boundary between parts is crossed, against the plain
// definition (the first title in cyclic order that the store's matcher takes)
// for every selected row and a set of queries; the same after rows were
// inserted, removed and replaced in place; and the finder that keeps them as
// the list's model changes.
#include "find/matcher.h"
#include "main_window/text_search.h"
#include "main_window/title_finder.h"
#include "main_window/title_list_model.h"

#include <QTest>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zembrel;
using find::FoldedTitles;

namespace {

using Titles = std::vector<std::string>;

// Titles that fold in every way, some empty, one pair whose join would
// match a query holding a NUL.
const Titles kTitles = {"甲a",      "乙B", "丙\r\n丁", "ＡＢ", "",   "À la",
                        "甲乙丙丁", "xa",  "by",       "a\rb", "乙", "Ｂ"};

// Queries that match one title, several, none, only folded, only across two
// titles, or nothing at all.
const std::vector<std::string> kQueries = {
    "甲", "a",        "A",  "ａｂ", "b", "丙\n", "丁", "à", std::string("a\0b", 3),
    "",   "甲乙丙丁", "乙", "無",   "\n"};

// The search as it reads: from the row after `selected` (from the first
// with none or one out of range), around the end, ending with `selected`.
int definitionRow(const Titles& titles, int selected, const std::string& query) {
    const find::TextMatcher matcher(query);
    const int count = static_cast<int>(titles.size());
    const int after = selected < 0 || selected >= count ? 0 : selected + 1;
    for (int k = 0; k < count; ++k) {
        const int row = (after + k) % count;
        if (matcher.matches(titles[static_cast<std::size_t>(row)]))
            return row;
    }
    return -1;
}

// The first search whose row differs from the definition's, described;
// empty when every one agrees.
template <typename Find> std::string firstDifference(const Titles& titles, Find&& find) {
    const int count = static_cast<int>(titles.size());
    for (int selected = -1; selected <= count; ++selected) {
        for (const std::string& query : kQueries) {
            const int found = find(selected, find::TextMatcher(query));
            const int expected = definitionRow(titles, selected, query);
            if (found != expected)
                return "from row " + std::to_string(selected) + ", query \"" + query + "\": row " +
                       std::to_string(found) + " instead of " + std::to_string(expected) + " of " +
                       std::to_string(count);
        }
    }
    return {};
}

std::string differenceOf(const FoldedTitles& folded, const Titles& titles) {
    if (folded.count() != static_cast<int>(titles.size()))
        return "holds " + std::to_string(folded.count()) + " titles instead of " +
               std::to_string(titles.size());
    return firstDifference(titles, [&](int selected, const find::TextMatcher& matcher) {
        return folded.findRow(selected, matcher);
    });
}

FoldedTitles built(const Titles& titles, int rowsPerPart) {
    FoldedTitles folded(rowsPerPart);
    folded.build(static_cast<int>(titles.size()), [&titles](int row) -> std::string_view {
        return titles[static_cast<std::size_t>(row)];
    });
    return folded;
}

// Applies one step of a script to both: "+R:title" inserts at row R, "-R"
// removes row R, "=R:title" replaces the title of row R.
void apply(const std::string& step, FoldedTitles& folded, Titles& titles) {
    const std::size_t colon = step.find(':');
    const int row = std::stoi(step.substr(1, colon - 1));
    const std::string title = colon == std::string::npos ? "" : step.substr(colon + 1);
    const auto at = titles.begin() + row;
    switch (step[0]) {
    case '+':
        folded.insert(row, title);
        titles.insert(at, title);
        break;
    case '-':
        folded.remove(row);
        titles.erase(at);
        break;
    default:
        folded.replace(row, title);
        *at = title;
    }
}

std::vector<std::string> steps(const QString& script) {
    std::vector<std::string> out;
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        out.push_back(step.toStdString());
    return out;
}

std::vector<store::TitleEntry> entries(const Titles& titles) {
    std::vector<store::TitleEntry> out;
    for (std::size_t i = 0; i < titles.size(); ++i)
        out.push_back({static_cast<std::int64_t>(10 * (i + 1)), titles[i]});
    return out;
}

Titles titlesOf(main_window::TitleListModel& model) {
    Titles out;
    for (int row = 0; row < model.count(); ++row)
        out.emplace_back(model.title(row));
    return out;
}

} // namespace

class TestTitleFinder : public QObject {
    Q_OBJECT

private slots:
    void matchesTheDefinitionAcrossParts_data();
    void matchesTheDefinitionAcrossParts();
    void keepsUpWithChanges_data();
    void keepsUpWithChanges();
    void keepsUpWithRandomChanges();
    void searchesALongList();
    void emptyRangesAndFailures();
    void finderFollowsTheModel();
};

void TestTitleFinder::matchesTheDefinitionAcrossParts_data() {
    QTest::addColumn<int>("rowsPerPart");
    QTest::newRow("one row a part") << 1;
    QTest::newRow("two rows a part") << 2;
    QTest::newRow("five rows a part, the last shorter") << 5;
    QTest::newRow("one part") << FoldedTitles::kRowsPerPart;
}

void TestTitleFinder::matchesTheDefinitionAcrossParts() {
    QFETCH(int, rowsPerPart);
    const FoldedTitles folded = built(kTitles, rowsPerPart);
    QVERIFY(folded.built());
    const std::string difference = differenceOf(folded, kTitles);
    QVERIFY2(difference.empty(), difference.c_str());
}

void TestTitleFinder::keepsUpWithChanges_data() {
    QTest::addColumn<int>("rowsPerPart");
    QTest::addColumn<QString>("script");
    // Parts of three rows: 0-2, 3-5, 6-8, 9-11.
    QTest::newRow("insert first, at a part's start, last") << 3 << "+0:新A +4:ｘa +14:b甲";
    QTest::newRow("remove first, a part's last, last") << 3 << "-0 -4 -9";
    QTest::newRow("replace longer, shorter, with nothing, with a match")
        << 3 << "=1:乙乙乙乙乙ＢＢ =6:甲 =7: =11:无a";
    QTest::newRow("a part's rows removed one by one, then one inserted there")
        << 3 << "-3 -3 -3 +3:ａ乙";
    QTest::newRow("a part grown until it splits, then changed on both sides")
        << 2 << "+1:甲1 +1:甲2 +1:甲3 +1:甲4 +1:甲5 =2:ＡＢ -4 +3:丁";
    QTest::newRow("every row removed, then the list filled again")
        << 5 << "-0 -0 -0 -0 -0 -0 -0 -0 -0 -0 -0 -0 +0:乙b +0:甲 +2:xa +3:丙\r\n丁";
}

void TestTitleFinder::keepsUpWithChanges() {
    QFETCH(int, rowsPerPart);
    QFETCH(QString, script);
    Titles titles = kTitles;
    FoldedTitles folded = built(titles, rowsPerPart);
    for (const std::string& step : steps(script)) {
        apply(step, folded, titles);
        const std::string difference = differenceOf(folded, titles);
        QVERIFY2(difference.empty(), (step + ": " + difference).c_str());
    }
    // The titles kept are those a fold of the list as it is now makes.
    const std::string difference = differenceOf(built(titles, rowsPerPart), titles);
    QVERIFY2(difference.empty(), difference.c_str());
}

void TestTitleFinder::keepsUpWithRandomChanges() {
    std::mt19937 random(20261222);
    const auto below = [&random](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    Titles titles = kTitles;
    FoldedTitles folded = built(titles, 2);
    for (int i = 0; i < 300; ++i) {
        const std::string title = kTitles[below(kTitles.size())];
        const std::size_t kind = titles.empty() ? 0 : below(3);
        const std::string step =
            kind == 0   ? "+" + std::to_string(below(titles.size() + 1)) + ":" + title
            : kind == 1 ? "-" + std::to_string(below(titles.size()))
                        : "=" + std::to_string(below(titles.size())) + ":" + title;
        apply(step, folded, titles);
        const std::string difference = differenceOf(folded, titles);
        QVERIFY2(difference.empty(), (std::to_string(i) + " " + step + ": " + difference).c_str());
    }
}

void TestTitleFinder::searchesALongList() {
    // Titles in several parts of the size the window uses, each folded on
    // a thread of its own, found across the parts' ends.
    Titles titles;
    for (int i = 0; i < 160000; ++i)
        titles.push_back("第" + std::to_string(i) + "条记录的标题");
    const FoldedTitles folded = built(titles, FoldedTitles::kRowsPerPart);
    const int last = static_cast<int>(titles.size()) - 1;
    for (const int selected : {-1, 0, 32767, 32768, 150001, last}) {
        const auto find = [&](const char* query) {
            return folded.findRow(selected, find::TextMatcher(query));
        };
        QCOMPARE(find("第150001条"), 150001);
        QCOMPARE(find("第7条"), 7);
        QCOMPARE(find("记录的标题"), selected == last ? 0 : selected + 1);
        QCOMPARE(find("无此标题"), -1);
    }
}

void TestTitleFinder::emptyRangesAndFailures() {
    // An empty list folds to nothing that matches; a title inserted into it
    // is found.
    FoldedTitles folded(2);
    folded.build(0, [](int) -> std::string_view { throw std::logic_error("no row to read"); });
    QVERIFY(folded.built());
    QCOMPARE(folded.findRow(-1, find::TextMatcher("甲")), -1);
    folded.insert(0, "甲");
    QCOMPARE(folded.findRow(-1, find::TextMatcher("甲")), 0);
    QCOMPARE(folded.findRow(0, find::TextMatcher("甲")), 0);
    folded.remove(0);
    QCOMPARE(folded.findRow(-1, find::TextMatcher("甲")), -1);
    // Rows out of range change nothing.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, folded.insert(1, "乙"));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, folded.remove(0));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, folded.replace(-1, "乙"));
    QCOMPARE(folded.count(), 0);
    // A title that cannot be read, on whichever thread folds it, fails the
    // whole fold and leaves nothing built.
    folded = built(kTitles, 1);
    QVERIFY(folded.built());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, folded.build(200, [](int row) -> std::string_view {
        if (row == 150)
            throw std::runtime_error("unreadable");
        return "甲";
    }));
    QVERIFY(!folded.built());
    QCOMPARE(folded.count(), 0);
}

void TestTitleFinder::finderFollowsTheModel() {
    main_window::TitleListModel model;
    model.setEntries(entries(kTitles));
    main_window::TitleFinder finder(model);
    QVERIFY(!finder.folded());
    const auto agrees = [&](const char* after) {
        const std::string difference =
            firstDifference(titlesOf(model), [&](int selected, const find::TextMatcher& matcher) {
                return finder.findRow(selected, matcher);
            });
        if (!difference.empty())
            qWarning("%s: %s", after, difference.c_str());
        return difference.empty();
    };
    QVERIFY(agrees("the first search"));
    QVERIFY(finder.folded());
    // Changes in place keep the folded titles, each taken in.
    model.insertEntry({15, "ａ新"});
    QVERIFY(finder.folded());
    QVERIFY(agrees("a row inserted"));
    model.removeEntry(0);
    QVERIFY(finder.folded());
    QVERIFY(agrees("a row removed"));
    model.replaceTitle(3, "改过Ｂ");
    QVERIFY(finder.folded());
    QVERIFY(agrees("a title replaced"));
    model.applyChanges({{20, std::nullopt},
                        {55, std::string("丙\n")},
                        {1000, std::string("末a")},
                        {30, std::string("")}});
    QVERIFY(finder.folded());
    QVERIFY(agrees("a few changes made elsewhere"));
    // Many changes are merged into a new list: the next search folds it.
    std::vector<store::TitleChange> many;
    for (int i = 0; i < 100; ++i)
        many.push_back({2000 + i, std::string(i % 2 ? "多乙" : "多A")});
    model.applyChanges(std::move(many));
    QVERIFY(!finder.folded());
    QVERIFY(agrees("many changes made elsewhere"));
    model.setEntries(entries({"乙", "甲a"}));
    QVERIFY(!finder.folded());
    QVERIFY(agrees("a new list"));
}

QTEST_GUILESS_MAIN(TestTitleFinder)
#include "test_title_finder.moc"
