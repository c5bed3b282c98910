#include "app/old_file_upgrade.h"

#include "platform/services.h"
#include "settings/display_settings.h"
#include "upgrade/upgrade.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QObject>
#include <QProgressDialog>

#include <atomic>
#include <optional>
#include <thread>

namespace zembrel::app {
namespace {

// Exit code for a refusal, a cancel or a second copy; a failed upgrade ends with kEndsOnFailure
// instead.
constexpr int kEndsQuietly = 0;
constexpr int kEndsOnFailure = 1;

QString native(const std::string& utf8) {
    return QDir::toNativeSeparators(QString::fromStdString(utf8));
}

QString fileName(const std::string& utf8) {
    return QFileInfo(QString::fromStdString(utf8)).fileName();
}

QString reasonOf(upgrade::Failure failure) {
    switch (failure) {
    case upgrade::Failure::NotJet:
        return QStringLiteral("这不是旧格式的记录文件。");
    case upgrade::Failure::Unreadable:
        return QStringLiteral("无法读取旧文件。");
    case upgrade::Failure::NoTable:
        return QStringLiteral("旧文件里没有表 Zembrel。");
    case upgrade::Failure::NoFields:
        return QStringLiteral("旧文件的表 Zembrel 缺少字段“程序名称”或“附注”。");
    case upgrade::Failure::Damaged:
        return QStringLiteral("旧文件已经损坏。");
    case upgrade::Failure::Write:
        return QStringLiteral("无法写入新的记录文件。");
    case upgrade::Failure::Verify:
        return QStringLiteral("核对时发现新文件与旧文件的内容不符。");
    case upgrade::Failure::Rename:
        return QStringLiteral("无法换上新的记录文件。");
    case upgrade::Failure::Cancelled:
        return QStringLiteral("升级已取消。");
    }
    return {};
}

QString stageText(upgrade::Stage stage) {
    switch (stage) {
    case upgrade::Stage::Copying:
        return QStringLiteral("正在读取旧文件，写入新的记录文件……");
    case upgrade::Stage::Verifying:
        return QStringLiteral("正在逐条核对新文件……");
    case upgrade::Stage::Placing:
        return QStringLiteral("正在换上新的记录文件……");
    }
    return {};
}

QString summaryText(const upgrade::UpgradeSummary& summary) {
    QString text = QStringLiteral("记录文件已升级：共 %1 条记录。\n原文件保留为：%2")
                       .arg(summary.records)
                       .arg(native(summary.oldFile));
    if (summary.seedAdded)
        text += QStringLiteral("\n旧文件里没有记录“关于本软件”，已补在最后。");
    if (summary.longTitles > 0)
        text += QStringLiteral("\n\n注意：有 %1 条记录的标题超过 100 个字符。旧文件的字段容不下"
                               "这么长的标题，说明旧文件可能已经损坏。这些标题已原样保留，"
                               "请检查。")
                    .arg(summary.longTitles);
    if (summary.replacedCharacters > 0)
        text += QStringLiteral("\n\n注意：有 %1 个字符无法识别，已换成“\uFFFD”。")
                    .arg(summary.replacedCharacters);
    if (summary.emptyTextCount > 0) {
        text += QStringLiteral("\n\n注意：有 %1 条记录的正文是空的，旧文件里的正文可能已经丢失，"
                               "请检查：")
                    .arg(summary.emptyTextCount);
        for (const upgrade::EmptyText& empty : summary.emptyTexts)
            text += QStringLiteral("\n  第 %1 条“%2”")
                        .arg(empty.position)
                        .arg(QString::fromStdString(empty.title));
        const auto listed = static_cast<std::int64_t>(summary.emptyTexts.size());
        if (summary.emptyTextCount > listed)
            text += QStringLiteral("\n  …另有 %1 条").arg(summary.emptyTextCount - listed);
    }
    return text;
}

// What did not add up in the old file, and the question whether to go on.
QString doubtsQuestion(const upgrade::ReadDoubts& doubts) {
    QString text = QStringLiteral("旧文件读出来的内容对不上，文件可能已经损坏：");
    if (doubts.countGiven)
        text += QStringLiteral("\n- 表定义记有 %1 条记录，实际读到 %2 条。")
                    .arg(*doubts.countGiven)
                    .arg(doubts.recordsRead);
    for (const upgrade::TextLengthDoubt& doubt : doubts.texts)
        text += QStringLiteral("\n- 第 %1 条记录“%2”的正文应有 %3 字节，读到 %4 字节。")
                    .arg(doubt.position)
                    .arg(QString::fromStdString(doubt.title))
                    .arg(doubt.lengthGiven)
                    .arg(doubt.bytesFound);
    const auto listed = static_cast<std::int64_t>(doubts.texts.size());
    if (doubts.textCount > listed)
        text +=
            QStringLiteral("\n- …另有 %1 条记录的正文长度对不上。").arg(doubts.textCount - listed);
    return text + QStringLiteral("\n\n要按读到的内容继续升级吗？无论怎样，原文件都会原样保留。");
}

// Carries the worker's progress and end to the window thread by signal.
class UpgradeRun : public QObject {
    Q_OBJECT

signals:
    // The stage crosses threads as an int, which a queued call can copy without registering a
    // type, and is cast back on arrival.
    void progressed(int stage, qint64 done, qint64 total);
    void finished();
};

// Once the worker has ended normally, one of the two is set: the summary on success, the error
// otherwise. The caller relies on this when it dereferences error after finding no summary.
struct Outcome {
    std::optional<upgrade::UpgradeSummary> summary;
    std::optional<upgrade::UpgradeError> error;
};

Outcome runWithProgress(const std::string& recordFile) {
    UpgradeRun run;
    std::atomic<bool> cancel{false};
    QProgressDialog dialog(stageText(upgrade::Stage::Copying), QStringLiteral("取消"), 0, 0);
    dialog.setObjectName(QStringLiteral("upgradeProgress"));
    dialog.setWindowTitle(QString::fromUtf8(settings::ProgramTitle));
    dialog.setAccessibleName(QStringLiteral("升级记录文件"));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { cancel = true; });
    QObject::connect(&run, &UpgradeRun::progressed, &dialog,
                     [&](int stage, qint64 done, qint64 total) {
                         if (cancel)
                             return;
                         dialog.setLabelText(stageText(static_cast<upgrade::Stage>(stage)));
                         dialog.setMaximum(static_cast<int>(std::max<qint64>(total, 1)));
                         dialog.setValue(static_cast<int>(std::min(done, total)));
                     });
    QEventLoop loop;
    QObject::connect(&run, &UpgradeRun::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

    Outcome outcome;
    upgrade::UpgradeOptions options;
    options.cancel = &cancel;
    options.progress = [&run](upgrade::Stage stage, std::int64_t done, std::int64_t total) {
        emit run.progressed(static_cast<int>(stage), done, total);
    };
    // Asked on the window thread while the upgrade waits.
    options.goOn = [&dialog](const upgrade::ReadDoubts& doubts) {
        bool yes = false;
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
                yes = platform::services().messages->show(doubtsQuestion(doubts),
                                                          platform::MessageStyle::YesNoQuestion) ==
                      platform::MessageAnswer::Yes;
            },
            Qt::BlockingQueuedConnection);
        return yes;
    };
    dialog.show();
    std::thread worker([&] {
        try {
            outcome.summary = upgrade::UpgradeRecordFile(recordFile, options);
        } catch (const upgrade::UpgradeError& e) {
            outcome.error = e;
        } catch (const std::exception& e) {
            outcome.error = upgrade::UpgradeError(upgrade::Failure::Write, e.what());
        }
        emit run.finished();
    });
    loop.exec();
    worker.join();
    return outcome;
}

} // namespace

bool OfferOldFileUpgrade(const std::string& recordFile) {
    const upgrade::FileKind kind = upgrade::RecogniseFile(recordFile);
    if (!upgrade::IsOldRecordFile(kind))
        return true;
    platform::Services& services = platform::services();
    const QString question =
        QStringLiteral("记录文件 %1 是 Windows 上的 Zembrel 所用的旧格式（Jet %2 数据库），"
                       "本程序不能直接打开它。\n\n现在把它升级为新格式吗？"
                       "原文件将原样保留为 %3。\n选“否”将结束程序，文件不作任何改动。")
            .arg(fileName(recordFile))
            .arg(kind == upgrade::FileKind::Jet3 ? 3 : 4)
            .arg(fileName(upgrade::OldFileName(recordFile)));
    if (services.messages->show(question, platform::MessageStyle::YesNoQuestion) !=
        platform::MessageAnswer::Yes) {
        services.process->endProcess(kEndsQuietly);
        return false;
    }

    const Outcome outcome = runWithProgress(recordFile);
    if (outcome.summary) {
        services.messages->show(summaryText(*outcome.summary), platform::MessageStyle::Ok);
        return true;
    }
    const upgrade::UpgradeError& error = *outcome.error;
    if (error.failure() == upgrade::Failure::Cancelled) {
        services.messages->show(QStringLiteral("升级已取消，原文件没有任何改动。\n程序将结束。"),
                                platform::MessageStyle::Ok);
        services.process->endProcess(kEndsQuietly);
        return false;
    }
    services.messages->show(QStringLiteral("记录文件没有升级：%1\n（%2）\n"
                                           "原文件没有任何改动。\n程序将结束。")
                                .arg(reasonOf(error.failure()))
                                .arg(QString::fromStdString(error.detail())),
                            platform::MessageStyle::Exclamation);
    services.process->endProcess(kEndsOnFailure);
    return false;
}

} // namespace zembrel::app

#include "old_file_upgrade.moc"
