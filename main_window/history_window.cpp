/*
 * Shows the versions of one record in a list, and the chosen one both in full and compared line by
 * line with the current text. The dialog reads nothing itself: setVersions fills the list and
 * selects its first row, each choice goes out as versionChosen, and the owner answers with
 * showVersion. Between the two shown_ is empty, which keeps the restore button off. Restoring is
 * likewise only a signal, and the owner then calls setVersions again.
 */
#include "main_window/history_window.h"

#include "main_window/text_rules.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTreeView>
#include <QVBoxLayout>

namespace zembrel::main_window {

namespace {

const QString kNoVersions =
    QStringLiteral("这条记录还没有历史版本：修改并保存以后，修改前的内容会保存在这里。");
const QString kNoHistory =
    QStringLiteral("这个记录文件不是 Zembrel 建立的，不保存历史版本（也没有回收站）。");

// Takes seconds since the epoch in UTC and shows them in the computer's own time zone.
QString timeText(std::int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The first line of a text, as the list shows it.
QString firstLine(const std::string& text) {
    // For "ab\ncd" indexOf gives 2 and left(2) is "ab". Without a line break it gives -1, and
    // left(-1) returns the whole string, so a single line needs no case of its own. A text that
    // starts with a line break gives an empty cell.
    const QString shown = ToShownText(text);
    return shown.left(shown.indexOf(u'\n')).simplified();
}

} // namespace

// The versions as the list's rows, each column made when a row is drawn.
class HistoryWindow::Versions final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The reset also clears the view's current row, without a currentRowChanged. Selecting row 0
    // afterwards is therefore a change even if row 0 was current before, and the new first version
    // is asked for.
    void set(const std::vector<store::RecordVersion>& versions) {
        beginResetModel();
        versions_ = versions;
        endResetModel();
    }
    // No range check: `row` must come from a valid index of this model, as in chosen().
    std::int64_t id(int row) const { return versions_[static_cast<std::size_t>(row)].id; }
    bool anyAuthor() const {
        return std::any_of(versions_.begin(), versions_.end(),
                           [](const store::RecordVersion& v) { return !v.author.empty(); });
    }

    // A tree view asks for the children of each row too; zero for a valid parent keeps the list
    // flat.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(versions_.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
            return {};
        const store::RecordVersion& version = versions_[static_cast<std::size_t>(index.row())];
        switch (index.column()) {
        // With savedAt 0 and replacedAt 1000000000 the cell reads "早于 2001-09-09 01:46:40" where
        // local time is UTC.
        case 0:
            // A text saved before anybody noted the time is known only to be
            // older than the save that replaced it.
            return version.savedAt > 0 ? timeText(version.savedAt)
                                       : QStringLiteral("早于 ") + timeText(version.replacedAt);
        case 1:
            return QString::fromStdString(version.author);
        case 2:
            return QStringLiteral("%1 字").arg(version.size);
        default:
            return firstLine(version.textStart);
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // In the order of the columns in data(); a new column needs its place in both and in
        // columnCount. value() gives an empty string for a section out of range.
        static const QStringList captions = {QStringLiteral("保存时间"), QStringLiteral("作者"),
                                             QStringLiteral("大小"), QStringLiteral("第一行")};
        return captions.value(section);
    }

private:
    std::vector<store::RecordVersion> versions_;
};

HistoryWindow::HistoryWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("frmHistory"));
    setWindowTitle(QStringLiteral("历史版本"));
    // Closing destroys the dialog, so an owner must hold it by a pointer that notices, as
    // HistoryCommands does with its QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    lblRecord_ = new QLabel(this);
    lblRecord_->setObjectName(QStringLiteral("lblRecord"));
    versions_ = new Versions(this);
    lstVersions_ = new QTreeView(this);
    lstVersions_->setObjectName(QStringLiteral("lstVersions"));
    lstVersions_->setModel(versions_);
    lstVersions_->setRootIsDecorated(false);
    lstVersions_->setUniformRowHeights(true);
    lstVersions_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstVersions_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstVersions_->setAccessibleName(QStringLiteral("历史版本"));
    // The label's text carries the mnemonic &V; through the buddy it moves the focus to the list.
    lblRecord_->setBuddy(lstVersions_);
    const QFontMetrics metrics = lstVersions_->fontMetrics();
    // Wide enough for the longest form of the cell, the one with the "早于" prefix, plus two line
    // heights as margin.
    lstVersions_->header()->resizeSection(
        0, metrics.horizontalAdvance(QStringLiteral("早于 0000-00-00 00:00:00")) +
               2 * metrics.height());
    lstVersions_->header()->resizeSection(1, metrics.horizontalAdvance(QString(10, u'm')));
    lstVersions_->header()->resizeSection(2,
                                          metrics.horizontalAdvance(QStringLiteral("0000000 字")));
    lstVersions_->header()->setStretchLastSection(true);
    lblEmpty_ = new QLabel(this);
    lblEmpty_->setObjectName(QStringLiteral("lblEmpty"));
    lblEmpty_->setWordWrap(true);
    lblEmpty_->hide();

    txtVersion_ = new QPlainTextEdit(this);
    txtVersion_->setObjectName(QStringLiteral("txtVersion"));
    txtVersion_->setReadOnly(true);
    txtVersion_->setAccessibleName(QStringLiteral("所选版本的全文"));
    txtCompare_ = new QTextEdit(this);
    txtCompare_->setObjectName(QStringLiteral("txtCompare"));
    txtCompare_->setReadOnly(true);
    txtCompare_->setAcceptRichText(false);
    txtCompare_->setAccessibleName(QStringLiteral("所选版本与当前文本的比较"));
    txtCompare_->setAccessibleDescription(
        QStringLiteral("以“－”开头的行只在所选版本中，以“＋”开头的行只在当前文本中。"));
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("tabVersion"));
    tabs_->addTab(txtVersion_, QStringLiteral("全文(&W)"));
    tabs_->addTab(txtCompare_, QStringLiteral("与当前文本比较(&C)"));

    cmdRestoreVersion_ = new QPushButton(QStringLiteral("恢复此版本(&R)"), this);
    cmdRestoreVersion_->setObjectName(QStringLiteral("cmdRestoreVersion"));
    auto* buttons = new QDialogButtonBox(this);
    // ActionRole neither accepts nor rejects the dialog, so the window stays open after a restore
    // and can show the new list.
    buttons->addButton(cmdRestoreVersion_, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("cmdClose"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblRecord_);
    // The list and the tabs share the spare height 2 to 3.
    layout->addWidget(lstVersions_, 2);
    layout->addWidget(lblEmpty_);
    layout->addWidget(tabs_, 3);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(cmdRestoreVersion_, &QPushButton::clicked, this, &HistoryWindow::restoreRequested);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(lstVersions_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &HistoryWindow::choiceChanged);
    resize(720, 560);
    updateButtons();
}

void HistoryWindow::setVersions(const std::string& title, bool keeps,
                                const std::vector<store::RecordVersion>& versions) {
    const QString record = ShownTitle(title);
    lblRecord_->setText(
        QStringLiteral("“%1”的历史版本(&V)：共 %2 个").arg(record).arg(versions.size()));
    setWindowTitle(QStringLiteral("历史版本 - ") + record);
    shown_.reset();
    txtVersion_->clear();
    txtCompare_->clear();
    versions_->set(versions);
    // The author column appears only if at least one version names an author.
    lstVersions_->setColumnHidden(1, !versions_->anyAuthor());
    const bool empty = versions.empty();
    const QString why = keeps ? kNoVersions : kNoHistory;
    lblEmpty_->setText(why);
    lblEmpty_->setVisible(empty);
    // The label cannot take the focus, so a screen reader gets the reason from the empty list,
    // which can.
    lstVersions_->setAccessibleDescription(empty ? why : QString());
    tabs_->setEnabled(!empty);
    // Runs choiceChanged before it returns, and so emits versionChosen. The model must hold the
    // new versions by then, or the id would be an old one.
    if (!empty)
        lstVersions_->setCurrentIndex(versions_->index(0, 0));
    updateButtons();
}

// The keyboard starts on the list, as in every window of the program.
void HistoryWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    lstVersions_->setFocus(Qt::ActiveWindowFocusReason);
}

void HistoryWindow::choiceChanged() {
    // The panes keep the previous text until the answer arrives; with shown_ empty it cannot be
    // restored under the new choice.
    shown_.reset();
    updateButtons();
    if (const std::optional<std::int64_t> id = chosen())
        emit versionChosen(*id);
}

void HistoryWindow::showVersion(std::int64_t id, const store::StoredRecord& version,
                                const std::vector<ComparedLine>& compared) {
    if (chosen() != id)
        return; // another was chosen meanwhile: its answer follows
    shown_ = id;
    txtVersion_->setPlainText(ToShownText(version.text));
    txtCompare_->clear();
    QTextCursor cursor(txtCompare_->document());
    QTextBlockFormat same;
    QTextBlockFormat removed;
    removed.setBackground(QColor(0xFF, 0xE0, 0xE0));
    QTextBlockFormat added;
    added.setBackground(QColor(0xD8, 0xF5, 0xD8));
    // Marked lines have a pale background, so their text is set to black: the light text of a dark
    // theme would hardly show on it. Unmarked lines keep the theme's colours.
    QTextCharFormat plain;
    plain.setForeground(QColor(Qt::black));
    bool first = true;
    for (const ComparedLine& line : compared) {
        const bool onlyVersion = line.kind == ComparedLine::Kind::OnlyInVersion;
        const bool onlyCurrent = line.kind == ComparedLine::Kind::OnlyInCurrent;
        const QTextBlockFormat& format = onlyVersion ? removed : onlyCurrent ? added : same;
        // A cleared document still has one empty block. The first line takes it over and each
        // later one adds its own, so three lines make three blocks; inserting one for the first
        // line too would leave a blank line on top.
        if (first)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format);
        first = false;
        // The marks say without colour which side a line is on; the accessible description set in
        // the constructor explains them.
        const QString mark = onlyVersion   ? QStringLiteral("－ ")
                             : onlyCurrent ? QStringLiteral("＋ ")
                                           : QStringLiteral("　 ");
        cursor.insertText(
            mark + QString::fromUtf8(line.text.data(), static_cast<qsizetype>(line.text.size())),
            onlyVersion || onlyCurrent ? plain : QTextCharFormat());
    }
    // Reading starts at the first line, not where the last one was inserted.
    txtCompare_->moveCursor(QTextCursor::Start);
    updateButtons();
}

std::optional<std::int64_t> HistoryWindow::chosen() const {
    const QModelIndex current = lstVersions_->currentIndex();
    if (!current.isValid())
        return std::nullopt;
    return versions_->id(current.row());
}

void HistoryWindow::setRestoreAllowed(bool allowed) {
    restoreAllowed_ = allowed;
    updateButtons();
}

void HistoryWindow::updateButtons() {
    // Both are needed: permission alone is not enough while a chosen version is still being read,
    // and a version on show cannot be restored while a record is being edited.
    cmdRestoreVersion_->setEnabled(restoreAllowed_ && shown_.has_value());
}

} // namespace zembrel::main_window
