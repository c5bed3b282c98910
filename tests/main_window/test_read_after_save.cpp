// A save whose write is stored but whose reads right after it fail (a server
// gone just after the commit): the user is told the record was saved and the
// list could not be read again, never that nothing was saved; the list keeps
// what it showed, and the record is in the library once.
#include "forwarding_session.h"
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "window_fixture.h"

#include <QTest>

using namespace zembrel;

namespace {

const std::string kTable = store::kTableName;

// The library as it is, except that every read fails once `failReads` is set.
class ReadsFail final : public testing::ForwardingSession {
public:
    using ForwardingSession::ForwardingSession;
    bool failReads = false;

    void beginRead() override {
        strike();
        ForwardingSession::beginRead();
    }
    std::vector<store::TitleEntry> allTitles() override {
        strike();
        return ForwardingSession::allTitles();
    }
    std::optional<std::string> viewMemo(std::int64_t rowid) override {
        strike();
        return ForwardingSession::viewMemo(rowid);
    }
    std::optional<store::StoredRecord> readRecord(std::int64_t rowid) override {
        strike();
        return ForwardingSession::readRecord(rowid);
    }

private:
    void strike() const {
        if (failReads)
            throw store::StoreError(8, "the library went away");
    }
};

} // namespace

class TestReadAfterSave : public QObject, protected testing::WindowFixture {
    Q_OBJECT

    ReadsFail* session_ = nullptr;

private slots:
    void init() {
        setUpWindowFixture();
        store::CreateRecordFile(path_);
        store::AddRecord(path_, kTable, "甲", "甲的内容");
        store::AddRecord(path_, kTable, "乙", "乙的内容");
        w_ = std::make_unique<main_window::MainWindow>(path_);
        auto session = std::make_unique<ReadsFail>(store::OpenSession(path_));
        session_ = session.get();
        w_->useSession(std::move(session));
        w_->load();
        w_->show();
    }
    void cleanup() { tearDownWindowFixture(); }

    void theSaveIsToldAsStored_data() {
        QTest::addColumn<bool>("inPlace");
        QTest::addColumn<bool>("othersWrote");
        QTest::newRow("new record") << false << false;
        QTest::newRow("new record, another program wrote meanwhile") << false << true;
        QTest::newRow("edit in place") << true << false;
        QTest::newRow("edit in place, another program wrote meanwhile") << true << true;
    }
    void theSaveIsToldAsStored() {
        QFETCH(bool, inPlace);
        QFETCH(bool, othersWrote);
        const int listed = w_->recordCount();
        if (inPlace) {
            select(1);
            trigger("MNUXG");
        } else {
            click("command2_1");
        }
        text2()->setText(QStringLiteral("存好的标题"));
        text3()->setPlainText(QStringLiteral("存好的内容"));
        // Another program's record makes the window read the whole list again.
        if (othersWrote)
            store::AddRecord(path_, kTable, "别人的", "别人的内容");
        session_->failReads = true;
        click("command2_3");

        QCOMPARE(fakes_->messages.shown.size(), 1);
        const QString said = fakes_->messages.shown[0].text;
        QVERIFY2(said.startsWith(QStringLiteral("数据库错误 8：")), qPrintable(said));
        QVERIFY2(said.endsWith(QStringLiteral("记录已经保存，但未能重新读出记录列表。")),
                 qPrintable(said));
        QVERIFY(fakes_->process.exitCodes.isEmpty());
        QVERIFY(text2()->isHidden());
        QCOMPARE(list()->model()->rowCount(), listed + (inPlace || othersWrote ? 0 : 1));

        const std::vector<store::TitleEntry> titles = store::LoadTitles(path_, kTable);
        int saved = 0;
        for (const store::TitleEntry& entry : titles)
            saved += entry.title == "存好的标题";
        QCOMPARE(saved, 1);
        QCOMPARE(int(titles.size()), listed + (inPlace ? 0 : 1) + (othersWrote ? 1 : 0));
    }
};

QTEST_MAIN(TestReadAfterSave)
#include "test_read_after_save.moc"
