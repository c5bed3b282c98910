// A second baseline of the start-up benchmark, for information: the least a
// Qt Widgets program does to show as much Chinese text as the program's first
// screen, in the same fonts. It draws the first 39 titles of the library named
// by ZEMBREL_TEXT_WINDOW_LIBRARY, the seed record's text and the toolbar's
// captions, prints "first-paint" at the end of its first paint and ends at once.
// What start-up costs beyond this is the program's own work.
#include "platform/fonts.h"
#include "store/seed_memo.h"

#include <QApplication>
#include <QPainter>
#include <QStringList>
#include <QWidget>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kVisibleTitles = 39; // the list's rows in a maximised window here

QStringList firstTitles(const char* path) {
    QStringList titles;
    sqlite3* db = nullptr;
    if (path && sqlite3_open_v2(path, &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, R"(SELECT "程序名称" FROM "Zembrel" ORDER BY rowid LIMIT ?)", -1,
                               &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, kVisibleTitles);
            while (sqlite3_step(statement) == SQLITE_ROW)
                titles.append(QString::fromUtf8(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return titles;
}

class Window final : public QWidget {
public:
    explicit Window(QStringList titles) : titles_(std::move(titles)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().window());
        const int row = fontMetrics().height() + 4;
        int y = 60;
        for (const QString& title : titles_) {
            painter.drawText(QRect(0, y, 184, row), Qt::AlignLeft | Qt::AlignVCenter, title);
            y += row;
        }
        painter.drawText(
            QRect(4, 0, width() - 8, 56), Qt::AlignLeft,
            QStringLiteral("上一个 下一个 增加 删除 保存 返回 关于 E-Mail 主页 帮助 退出"));
        painter.drawText(QRect(200, 60, width() - 204, height() - 64), Qt::TextWordWrap,
                         QString::fromStdString(zembrel::store::SeedMemo()));
        std::fputs("first-paint\n", stdout);
        std::fflush(stdout);
        std::_Exit(0);
    }

private:
    QStringList titles_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    zembrel::platform::installFontSubstitutions();
    Window window(firstTitles(std::getenv("ZEMBREL_TEXT_WINDOW_LIBRARY")));
    window.showMaximized();
    return QApplication::exec();
}
