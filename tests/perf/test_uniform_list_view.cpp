// The list view that places its rows by arithmetic: hit testing, scrolling and
// keyboard moves agree with the rows on screen at any list length.
#include "main_window/title_list.h"

#include <QScrollBar>
#include <QTest>

using zembrel::main_window::TitleList;
using zembrel::store::TitleEntry;

namespace {

// Row i gets rowid i + 1 and a title ending in i, so row 3 holds rowid 4 and "标题3". Rows and
// rowids differ by one, so a test that mixes them up fails.
std::vector<TitleEntry> entries(int n) {
    std::vector<TitleEntry> list;
    for (int i = 0; i < n; ++i)
        list.push_back({i + 1, "标题" + std::to_string(i)});
    return list;
}

} // namespace

// Each test gets a fresh list of 1000 rows in a small shown window. Expected positions are worked
// out from the measured row height, because fonts and frames differ between machines.
class TestUniformListView : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QWidget> parent_;
    // Created with parent_ as its parent. cleanup() resets only parent_, so this pointer must not
    // be used after that.
    TitleList* list_ = nullptr;

    // Measured on row 0 and used for every row, as the view gives all rows one height.
    int rowHeight() const { return list_->view()->visualRect(list_->model().index(0)).height(); }
    // The scroll bar counts rows, not pixels: a value of 300 puts row 300 at the top edge.
    int top() const { return list_->view()->verticalScrollBar()->value(); }
    // Whole rows only, since the division drops a row cut off at the bottom. If the viewport were
    // 205 pixels high and a row 20, this would give 10.
    int fit() const { return list_->view()->viewport()->height() / rowHeight(); }

private slots:
    void init() {
        parent_ = std::make_unique<QWidget>();
        list_ = new TitleList(parent_.get());
        list_->setEntries(entries(1000));
        list_->view()->setGeometry(0, 0, 200, 205);
        parent_->show();
        // The viewport's final size is needed by fit(), so wait until the window is really on
        // screen.
        QVERIFY(QTest::qWaitForWindowExposed(parent_.get()));
    }
    void cleanup() { parent_.reset(); }

    void rowsOnScreen() {
        QVERIFY(rowHeight() > 0);
        // The furthest scroll leaves the last row at the bottom, not the top: if 10 rows fit, the
        // maximum is 990.
        QCOMPARE(list_->view()->verticalScrollBar()->maximum(), 1000 - fit());
        list_->view()->verticalScrollBar()->setValue(300);
        for (int row = 300; row < 300 + fit(); ++row) {
            const QRect r = list_->view()->visualRect(list_->model().index(row));
            QCOMPARE(r.top(), (row - 300) * rowHeight());
            QCOMPARE(list_->view()->indexAt(r.center()).row(), row);
        }
        const auto [first, last] = list_->view()->visibleRows();
        QCOMPARE(first, 300);
        // A lower bound only, because a partly shown row at the bottom may be counted too.
        QVERIFY(last >= 300 + fit() - 1);
        // Row 299 lies just above the viewport, yet a point outside it must hit no row.
        QVERIFY(!list_->view()->indexAt(QPoint(5, -1)).isValid());
    }

    void scrollHints_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("hint");
        // The number of rows that fit is known only once the window is shown, so these cases carry
        // a marker that scrollHints() resolves.
        QTest::addColumn<int>("expectedTop"); // -1: row - fit + 1, -2: row - fit / 2
        QTest::newRow("visible stays")
            << 100 << 102 << int(QAbstractItemView::EnsureVisible) << 100;
        QTest::newRow("above comes to the top")
            << 100 << 50 << int(QAbstractItemView::EnsureVisible) << 50;
        QTest::newRow("below comes to the bottom")
            << 100 << 500 << int(QAbstractItemView::EnsureVisible) << -1;
        QTest::newRow("at top") << 0 << 500 << int(QAbstractItemView::PositionAtTop) << 500;
        QTest::newRow("at centre") << 0 << 500 << int(QAbstractItemView::PositionAtCenter) << -2;
        QTest::newRow("the last row") << 0 << 999 << int(QAbstractItemView::EnsureVisible) << -1;
    }
    void scrollHints() {
        QFETCH(int, start);
        QFETCH(int, row);
        QFETCH(int, hint);
        QFETCH(int, expectedTop);
        list_->view()->verticalScrollBar()->setValue(start);
        list_->view()->scrollTo(list_->model().index(row),
                                static_cast<QAbstractItemView::ScrollHint>(hint));
        // If 10 rows fit, row 500 brought to the bottom gives a top of 491, centred it gives 495,
        // and row 999 gives 990, the scroll bar's maximum.
        const int expected = expectedTop == -1   ? row - fit() + 1
                             : expectedTop == -2 ? row - fit() / 2
                                                 : expectedTop;
        QCOMPARE(top(), expected);
    }

    void keys_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to"); // -1: from + fit
        QTest::newRow("down") << 10 << int(Qt::Key_Down) << 11;
        QTest::newRow("up") << 10 << int(Qt::Key_Up) << 9;
        QTest::newRow("up at the first") << 0 << int(Qt::Key_Up) << 0;
        QTest::newRow("down at the last") << 999 << int(Qt::Key_Down) << 999;
        QTest::newRow("page down") << 10 << int(Qt::Key_PageDown) << -1;
        QTest::newRow("home") << 500 << int(Qt::Key_Home) << 0;
        QTest::newRow("end") << 5 << int(Qt::Key_End) << 999;
    }
    void keys() {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        int clicks = 0;
        list_->setClickHandler([&] { ++clicks; });
        list_->setListIndex(from);
        // Selecting the starting row may itself run the handler, so counting starts again just
        // before the key press.
        clicks = 0;
        list_->view()->setFocus();
        QTest::keyClick(list_->view(), static_cast<Qt::Key>(key));
        const int expected = to == -1 ? from + fit() : to;
        QCOMPARE(list_->listIndex(), expected);
        // A key that moves the selection reports exactly one click. Up on row 0 or Down on row 999
        // leaves the row as it was and must report none.
        QCOMPARE(clicks, expected == from ? 0 : 1);
        // The selected row is on screen.
        QVERIFY(list_->view()->viewport()->rect().contains(
            list_->view()->visualRect(list_->model().index(expected)).center()));
    }

    void inPlaceChangesDropTheSelection() {
        list_->setListIndex(500);
        // Rowid 5000 is higher than the others, so the new entry becomes row 1000, the last one.
        list_->insertEntry({5000, "新"});
        QCOMPARE(list_->listIndex(), -1);
        QCOMPARE(list_->listCount(), 1001);
        QCOMPARE(list_->model().entry(1000).title, std::string("新"));
        QCOMPARE(list_->view()->verticalScrollBar()->maximum(), 1001 - fit());
        list_->setListIndex(3);
        // The argument is a row, not a rowid: this removes rowid 4. Row 3 then holds "标题4", rowid
        // 4 is no longer found, and rowid 5000 moves up from row 1000 to 999.
        list_->removeEntry(3);
        QCOMPARE(list_->listIndex(), -1);
        QCOMPARE(list_->model().entry(3).title, std::string("标题4"));
        QCOMPARE(list_->model().rowOf(4), -1);
        QCOMPARE(list_->model().rowOf(5000), 999);
    }
};

QTEST_MAIN(TestUniformListView)
#include "test_uniform_list_view.moc"
