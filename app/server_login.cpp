/*
 * Opens a server library by trying to connect in a loop, and turns the connection and store
 * failures it catches into a message in ServerLogin. The first try carries no typed password; when
 * the server wants one or refuses one, the ask callback is called and the loop goes round with the
 * answer. Success, a declined prompt, too many refusals or another caught failure ends it.
 * AskPasswordInDialog has the shape of that callback.
 */
#include "app/server_login.h"

#include "app/command_line.h"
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

QString text(const std::exception& error) {
    if (const auto* engine = dynamic_cast<const store::StoreError*>(&error))
        return QString::fromStdString(engine->text());
    return QString::fromUtf8(error.what());
}

} // namespace

ServerLogin OpenServerLibrary(const QString& address, const AskPassword& ask) {
    const std::string conninfo = address.toStdString();
    // The messages and the prompt show this form of the address, while conninfo itself goes to the
    // session.
    const QString shown = QString::fromStdString(server::ShownAddress(conninfo));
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
                // Both texts go into one arg call, so a "%2" inside the address is not mistaken
                // for the second placeholder.
                return {nullptr, fail(Say("The server of the library \"%1\" cannot be reached: %2",
                                          "无法连接到资料库“%1”的服务器：%2")
                                          .arg(shown, text(error)))};
            case server::ConnectFailure::WrongPassword:
                // With kPasswordTries at 3, the first three refusals ask again and the fourth
                // gives up. A refused password from libpq's own sources counts as well.
                if (++refusals > kPasswordTries)
                    return {nullptr, fail(Say("The server refused the password for \"%1\": %2",
                                              "服务器拒绝了“%1”的密码：%2")
                                              .arg(shown, text(error)))};
                [[fallthrough]];
            case server::ConnectFailure::NeedsPassword: {
                const std::optional<QString> typed =
                    ask(shown, error.failure() == server::ConnectFailure::WrongPassword);
                if (!typed)
                    return {nullptr, fail(Say("No password was given: the library \"%1\" was not "
                                              "opened.",
                                              "没有输入密码，未打开资料库“%1”。")
                                              .arg(shown))};
                password = typed->toStdString();
                // Goes on with the for loop, where the next session is built with the typed
                // password.
                continue;
            }
            case server::ConnectFailure::Other:
                // Leaves only the switch, for the general message below it.
                break;
            }
            return {nullptr,
                    fail(Say("The library \"%1\" cannot be opened: %2", "无法打开资料库“%1”：%2")
                             .arg(shown, text(error)))};
        } catch (const server::ForeignDatabase& error) {
            return {nullptr, fail(Say("The database \"%1\" is not a library of Zembrel: %2",
                                      "数据库“%1”不是 Zembrel 的资料库：%2")
                                      .arg(shown, text(error)))};
        } catch (const store::StoreError& error) {
            return {nullptr,
                    fail(Say("The library \"%1\" cannot be opened: %2", "无法打开资料库“%1”：%2")
                             .arg(shown, text(error)))};
        }
    }
}

std::optional<QString> AskPasswordInDialog(const QString& server, bool refused) {
    const QString label =
        (refused ? Say("The server refused the password.\n", "服务器拒绝了这个密码。\n")
                 : QString()) +
        Say("Password for \"%1\":", "“%1”的密码：").arg(server);
    bool ok = false;
    const QString typed = QInputDialog::getText(nullptr, QString::fromUtf8(settings::ProgramTitle),
                                                label, QLineEdit::Password, QString(), &ok);
    // An empty password confirmed with OK is still an answer; only a cancelled dialog returns
    // nothing.
    if (!ok)
        return std::nullopt;
    return typed;
}

} // namespace zembrel::app
