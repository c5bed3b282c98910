// A save whose write is stored but whose reads right after it fail (a server
// gone just after the commit): the user is told the record was saved and the
// list could not be read again, never that nothing was saved; the list keeps
// what it showed, and the record is in the library once.
#include "store/record_store.h"
#include "store/schema.h"
#include "store/store_error.h"
#include "window_fixture.h"

#include <QTest>

using namespace zembrel;

namespace {

const std::string kTable = store::kTableName;

// The library as it is, except that every read fails once `failReads` is set.
class ReadsFail final : public store::Session {
public:
    explicit ReadsFail(std::unique_ptr<store::Session> inner) : inner_(std::move(inner)) {}
    bool failReads = false;

    std::string name() const override { return inner_->name(); }
    void beginRead() override {
        strike();
        inner_->beginRead();
    }
    void endRead() override { inner_->endRead(); }
    std::int64_t count() override { return inner_->count(); }
    std::optional<std::int64_t> firstSeed() override { return inner_->firstSeed(); }
    std::int64_t positionOf(std::int64_t rowid) override { return inner_->positionOf(rowid); }
    std::vector<store::TitleEntry> titlesAfter(std::int64_t rowid, int limit) override {
        return inner_->titlesAfter(rowid, limit);
    }
    std::vector<store::TitleEntry> titlesBefore(std::int64_t rowid, int limit) override {
        return inner_->titlesBefore(rowid, limit);
    }
    std::vector<store::TitleEntry> allTitles() override {
        strike();
        return inner_->allTitles();
    }
    std::unique_ptr<store::TitleReader> titleReader() override { return inner_->titleReader(); }
    void markListed() override { inner_->markListed(); }
    bool trusted() const override { return inner_->trusted(); }
    std::optional<std::string> viewMemo(std::int64_t rowid) override {
        strike();
        return inner_->viewMemo(rowid);
    }
    std::optional<store::StoredRecord> readRecord(std::int64_t rowid) override {
        strike();
        return inner_->readRecord(rowid);
    }
    Added add(const std::string& title, const std::string& text) override {
        return inner_->add(title, text);
    }
    Updated update(std::int64_t rowid, const store::StoredRecord& expected,
                   const store::StoredRecord& replacement) override {
        return inner_->update(rowid, expected, replacement);
    }
    Deleted remove(std::int64_t rowid, const std::string& title) override {
        return inner_->remove(rowid, title);
    }
    bool keepsTrash() override { return inner_->keepsTrash(); }
    std::int64_t trashCount() override { return inner_->trashCount(); }
    std::vector<store::TrashEntry> trashEntries(int textStart) override {
        return inner_->trashEntries(textStart);
    }
    std::optional<store::Restored> restore(std::int64_t trashId) override {
        return inner_->restore(trashId);
    }
    std::optional<store::Restored> undoDelete() override { return inner_->undoDelete(); }
    bool purge(const std::vector<std::int64_t>& trashIds) override {
        return inner_->purge(trashIds);
    }
    std::optional<store::LastImportInfo> lastImport() override { return inner_->lastImport(); }
    std::optional<std::int64_t> undoImport() override { return inner_->undoImport(); }
    std::optional<std::int64_t> find(std::string_view query, store::SearchFields fields,
                                     std::int64_t afterRowid,
                                     const std::function<bool(std::int64_t)>& accept,
                                     const std::atomic<bool>* cancelled) override {
        return inner_->find(query, fields, afterRowid, accept, cancelled);
    }
    bool keepFindIndex(
        const std::function<bool(std::int64_t done, std::int64_t total)>& progress) override {
        return inner_->keepFindIndex(progress);
    }

private:
    void strike() const {
        if (failReads)
            throw store::StoreError(8, "the library went away");
    }
    std::unique_ptr<store::Session> inner_;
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
        w_ = std::make_unique<main_window::FrmSelect>(path_);
        auto session = std::make_unique<ReadsFail>(store::OpenSession(path_));
        session_ = session.get();
        w_->useSession(std::move(session));
        w_->Form_Load();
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
        const int listed = w_->RecordCount();
        if (inPlace) {
            select(1);
            action("MNUXG")->trigger();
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
