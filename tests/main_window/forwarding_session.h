/*
 * Adds no state, checks or error handling of its own: arguments, results and exceptions pass
 * through unchanged, and any rule about the order of calls is still the inner session's. An
 * override in a derived class is seen only by callers that hold the wrapper. Calls the inner
 * session makes on itself do not come back through it.
 */
#pragma once

// A session that hands every call to another one: a test derives from it and
// overrides only the calls it watches or breaks.
#include "store/session.h"

#include <memory>

namespace zembrel::testing {

class ForwardingSession : public store::Session {
public:
    // Takes ownership, leaving the caller's pointer null. The session must not be null, because
    // the calls below use it unchecked.
    explicit ForwardingSession(std::unique_ptr<store::Session> inner) : inner_(std::move(inner)) {}

    std::string name() const override { return inner_->name(); }
    void beginRead() override { inner_->beginRead(); }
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
    std::vector<store::TitleEntry> allTitles() override { return inner_->allTitles(); }
    // The reader is the inner session's own object, so a test that wants to watch or break the
    // reading must wrap the returned reader too; overriding allTitles or titlesAfter does not
    // affect it.
    std::unique_ptr<store::TitleReader> titleReader() override { return inner_->titleReader(); }
    void markListed() override { inner_->markListed(); }
    std::optional<std::vector<store::TitleChange>> changedTitles() override {
        return inner_->changedTitles();
    }
    bool trusted() const override { return inner_->trusted(); }
    bool mayWrite() override { return inner_->mayWrite(); }
    std::optional<std::string> viewMemo(std::int64_t rowid) override {
        return inner_->viewMemo(rowid);
    }
    std::optional<store::StoredRecord> readRecord(std::int64_t rowid) override {
        return inner_->readRecord(rowid);
    }
    // A derived class that breaks only some calls can go on to ForwardingSession::add for the
    // rest, for example failing the second add and passing on the first.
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
    std::unique_ptr<store::RecordSource> recordSource() override { return inner_->recordSource(); }
    // The cancel flag is handed on as a pointer, not copied, so a change the caller makes to it
    // later remains visible to the inner session's sink.
    std::unique_ptr<store::RecordSink> recordSink(const std::atomic<bool>* cancel) override {
        return inner_->recordSink(cancel);
    }
    std::unique_ptr<store::RecordSink> replacingSink(const std::atomic<bool>* cancel) override {
        return inner_->replacingSink(cancel);
    }
    int changeSocket() override { return inner_->changeSocket(); }
    bool othersChanged() override { return inner_->othersChanged(); }
    // The callback and the cancel flag reach the inner session as they are. To watch which rows
    // are offered, an override has to pass its own `accept` that calls the original.
    std::optional<std::int64_t> find(std::string_view query, find::SearchFields fields,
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
    // Private, so derived classes reach the inner session only through this class's methods. A
    // test that needs it directly must keep its own raw pointer from before the move, valid only
    // while the wrapper lives.
    std::unique_ptr<store::Session> inner_;
};

} // namespace zembrel::testing
