#include "app/server_login.h"

#include "server/server_schema.h"
#include "server/server_session.h"
#include "settings/display_settings.h"

#include <QInputDialog>
#include <QLineEdit>

namespace zembrel::app {
namespace {

QString fail(const QString& message) {
    return QStringLiteral("zembrel: ") + message + QLatin1Char('\n');
}

QString u(const char* text) {
    return QString::fromUtf8(text);
}

QString text(const std::exception& error) {
    if (const auto* engine = dynamic_cast<const store::StoreError*>(&error))
        return QString::fromStdString(engine->text());
    return QString::fromUtf8(error.what());
}

} // namespace

ServerLogin OpenServerLibrary(const QString& address, const AskPassword& ask) {
    const std::string conninfo = address.toStdString();
    const QString shown = QString::fromStdString(server::ShownAddress(conninfo));
    // A command line shows in every user's process list.
    if (server::HoldsPassword(conninfo))
        return {nullptr, fail(u("资料库地址“%1”里写有密码：命令行会显示在本机每个用户的进程列表"
                                "（ps）里，所以不接受。请去掉地址中的密码，启动时在提示框里输入，"
                                "或写入 ~/.pgpass（权限 0600）。")
                                  .arg(shown))};
    std::optional<std::string> password;
    int refusals = 0;
    for (;;) {
        try {
            ServerLogin login;
            login.session =
                std::make_unique<server::ServerSession>(server::ServerAddress{conninfo, password});
            return login;
        } catch (const server::ConnectError& error) {
            switch (error.failure()) {
            case server::ConnectFailure::Unreachable:
                return {nullptr,
                        fail(u("无法连接到资料库“%1”的服务器：%2").arg(shown, text(error)))};
            case server::ConnectFailure::WrongPassword:
                if (++refusals > kPasswordTries)
                    return {nullptr, fail(u("服务器拒绝了“%1”的密码：%2").arg(shown, text(error)))};
                [[fallthrough]];
            case server::ConnectFailure::NeedsPassword: {
                const std::optional<QString> typed =
                    ask(shown, error.failure() == server::ConnectFailure::WrongPassword);
                if (!typed)
                    return {nullptr, fail(u("没有输入密码，未打开资料库“%1”。").arg(shown))};
                password = typed->toStdString();
                continue;
            }
            case server::ConnectFailure::Other:
                break;
            }
            return {nullptr, fail(u("无法打开资料库“%1”：%2").arg(shown, text(error)))};
        } catch (const server::ForeignDatabase& error) {
            return {nullptr,
                    fail(u("数据库“%1”不是 Zembrel 的资料库：%2").arg(shown, text(error)))};
        } catch (const store::StoreError& error) {
            return {nullptr, fail(u("无法打开资料库“%1”：%2").arg(shown, text(error)))};
        }
    }
}

std::optional<QString> AskPasswordInDialog(const QString& server, bool refused) {
    const QString label =
        (refused ? u("服务器拒绝了这个密码。\n") : QString()) + u("“%1”的密码：").arg(server);
    bool ok = false;
    const QString typed = QInputDialog::getText(nullptr, QString::fromUtf8(settings::ProgramTitle),
                                                label, QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return typed;
}

} // namespace zembrel::app
