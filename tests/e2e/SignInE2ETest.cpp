// Signing in through the browser and out again, as a user does it from the settings window,
// with the desktop's web browser played by a script that loads the confirmation page and
// presses its Confirm button. Afterwards the session token must be in the keyring and
// nowhere else: not in a file of the session, not in what the programs printed.
#include "DesktopProbe.h"
#include "ParloSession.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QStandardPaths>

#include <memory>
#include <optional>

using namespace parlo;
using namespace parlo::e2e;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

const QString signInButton = u"Sign in with Google or email"_s;
const QString disconnectButton = u"Disconnect this computer"_s;

// The web browser of the session. Qt hands a URL to xdg-open when the session has it, and
// otherwise to the program that $BROWSER names; xdg-open in turn asks the desktop's handler
// of http addresses (a desktop entry chosen in mimeapps.list). Both lead to the script here,
// which notes the way it was started, so the test knows which one the program took.
class Browser {
public:
    // What the script has noted so far.
    struct Visit {
        QString route;
        QString opened;
        QString account;
        QString number;
        QString submitted;
        QString title;
        QString refused;
    };

    explicit Browser(const QString &folder)
        : m_log(folder + u"/browser.log"_s)
        , m_answer(folder + u"/browser.answer"_s)
        , m_wrapper(folder + u"/browser"_s)
    {
    }

    // Writes the $BROWSER program and the desktop entry with its mimeapps.list into the
    // session's folders; false when one could not be written.
    bool install() const
    {
        const QString script = u"" PARLO_SIGN_IN_BROWSER ""_s;
        const QString common = u"--log "_s + m_log + u" --answer "_s + m_answer;
        const QString wrapper = u"#!/bin/sh\nexec /usr/bin/python3 "_s + script + u' ' + common
            + u" --route BROWSER \"$@\"\n"_s;
        const QString entry = u"[Desktop Entry]\nType=Application\nName=End-to-end browser\n"
                              "Exec=/usr/bin/python3 "_s
            + script + u' ' + common
            + u" --route xdg-open %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n"_s;
        const QString defaults = u"[Default Applications]\nx-scheme-handler/http=parlo-e2e-browser.desktop\n"
                                 "x-scheme-handler/https=parlo-e2e-browser.desktop\n"_s;
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        return !data.isEmpty() && !config.isEmpty() && QDir().mkpath(data + u"/applications"_s)
            && !probe::writeFile(QFileInfo(m_wrapper).path(), QFileInfo(m_wrapper).fileName(), wrapper).isEmpty()
            && QFile::setPermissions(m_wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)
            && !probe::writeFile(data + u"/applications"_s, u"parlo-e2e-browser.desktop"_s, entry).isEmpty()
            && !probe::writeFile(config, u"mimeapps.list"_s, defaults).isEmpty();
    }

    // The variables parlo starts with: our $BROWSER, and no other browser named before it.
    QStringList environment() const { return {u"BROWSER="_s + m_wrapper, u"DEFAULT_BROWSER="_s}; }

    // The way the program is expected to reach the browser in this session.
    static QString expectedRoute()
    {
        return QStandardPaths::findExecutable(u"xdg-open"_s).isEmpty() ? u"BROWSER"_s : u"xdg-open"_s;
    }

    Visit visit() const
    {
        Visit visit;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return visit;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        const QHash<QString, QString *> fields{
            {u"route"_s, &visit.route},   {u"opened"_s, &visit.opened},       {u"account"_s, &visit.account},
            {u"number"_s, &visit.number}, {u"submitted"_s, &visit.submitted}, {u"title"_s, &visit.title},
            {u"refused"_s, &visit.refused},
        };
        for (const QString &line : lines) {
            if (QString *field = fields.value(line.section(u'=', 0, 0)))
                *field = line.section(u'=', 1);
        }
        return visit;
    }

    // The user has read the number in the application: the browser may confirm it.
    bool compareWith(const QString &number) const
    {
        return !probe::writeFile(QFileInfo(m_answer).path(), QFileInfo(m_answer).fileName(), number).isEmpty();
    }

private:
    QString m_log;
    QString m_answer;
    QString m_wrapper;
};

struct Answer {
    int status = 0;
    QJsonObject body;
};

// GET "me" with the token as bearer, straight to the service.
Answer accountWith(const ServiceProcess &service, const QString &token)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(service.apiUrl(u"me"_s));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const std::unique_ptr<QNetworkReply> reply(manager.get(request));
    if (!probe::waitFor([&] { return reply->isFinished(); }, 20s))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
            QJsonDocument::fromJson(reply->readAll()).object()};
}

// The regular files under the folder, or only those changed since the moment when one is given.
QStringList filesUnder(const QString &folder, const std::optional<QDateTime> &since = std::nullopt)
{
    QStringList files;
    if (folder.isEmpty())
        return files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.nextFileInfo());
        if (!since || file.lastModified() >= *since)
            files.append(file.absoluteFilePath());
    }
    return files;
}

class SignIn : public ParloSession {
protected:
    // Where the token turns up outside the keyring: files of the session (its home and XDG
    // folders, whole), files of the temporary folders changed since the test began, and what
    // parlo and the service printed.
    QStringList leaks(const QString &token)
    {
        const QByteArray needle = token.toUtf8();
        QStringList found;
        if (parloOutput().contains(needle))
            found.append(u"parlo's output"_s);
        if (service->output().contains(needle))
            found.append(u"the service's output"_s);

        QStringList files;
        for (const char *folder : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                                   "XDG_RUNTIME_DIR"})
            files += filesUnder(qEnvironmentVariable(folder));
        // A file may be rewritten within the second the test began; the times have seconds.
        const QDateTime since = began.addSecs(-2);
        files += filesUnder(QDir::tempPath(), since);
        files += filesUnder(u"/tmp"_s, since);
        QSet<QString> seen;
        for (const QString &path : std::as_const(files)) {
            if (seen.contains(path))
                continue;
            seen.insert(path);
            QFile file(path);
            // Other users of the machine's /tmp may keep files we cannot or need not read.
            if (file.size() > 64 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
                continue;
            if (file.readAll().contains(needle))
                found.append(path);
        }
        return found;
    }

    const QDateTime began = QDateTime::currentDateTime();
};

TEST_F(SignIn, ThroughTheBrowserThenDisconnect)
{
    Browser browser(dir.path());
    ASSERT_TRUE(browser.install());
    ASSERT_TRUE(start({false, consenting(), browser.environment()}));
    EXPECT_FALSE(storedToken()) << "the keyring holds a session before the sign-in";
    ASSERT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, signInButton));

    ASSERT_TRUE(click(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, signInButton));
    // The browser has the service's page; the window shows the page's number meanwhile.
    ASSERT_TRUE(probe::waitFor([&] { return !browser.visit().number.isEmpty(); }, 20s))
        << "the browser did not get the page: " << browser.visit().opened.toStdString();
    Browser::Visit visit = browser.visit();
    EXPECT_EQ(visit.route, Browser::expectedRoute()) << "the URL reached the browser another way";
    const QUrl page(visit.opened);
    EXPECT_EQ(page.adjusted(QUrl::RemoveQuery), service->baseUrl()) << visit.opened.toStdString();
    EXPECT_TRUE(page.query().startsWith(u"request="_s)) << visit.opened.toStdString();
    EXPECT_TRUE(visit.account.contains(u"demo@kestrin.example"_s)) << visit.account.toStdString();
    ASSERT_TRUE(says(settingsTitle, visit.number)) << "the window does not show " << visit.number.toStdString();
    EXPECT_TRUE(says(settingsTitle, u"Finish signing in in your browser. Check the matching number."_s));
    step(u"connecting"_s);

    ASSERT_TRUE(browser.compareWith(visit.number));
    ASSERT_TRUE(probe::waitFor([&] { return !browser.visit().title.isEmpty() || !browser.visit().refused.isEmpty(); },
                               20s));
    visit = browser.visit();
    EXPECT_EQ(visit.refused, QString());
    EXPECT_EQ(visit.submitted, u"200"_s);
    EXPECT_EQ(visit.title, u"Confirmed"_s);

    // Signed in: the account and its plan in the window, the session in the keyring.
    EXPECT_TRUE(says(settingsTitle, u"demo@kestrin.example"_s, 20s));
    EXPECT_TRUE(says(settingsTitle, u"Pro"_s));
    EXPECT_TRUE(says(settingsTitle, u"100/100 AI actions remaining"_s));
    EXPECT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, disconnectButton));
    step(u"signed-in"_s);
    const std::optional<QString> token = storedToken();
    ASSERT_TRUE(token && !token->isEmpty()) << "no session in the keyring";
    EXPECT_NE(*token, seededToken);
    EXPECT_EQ(accountWith(*service, *token).status, 200) << "the stored token is not the session";
    EXPECT_EQ(leaks(*token), QStringList()) << "after the sign-in";

    ASSERT_TRUE(click(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, disconnectButton));
    EXPECT_TRUE(waitFor(settingsTitle, ATSPI_ROLE_PUSH_BUTTON, signInButton)) << "the window still shows the account";
    step(u"disconnected"_s);
    EXPECT_FALSE(storedToken()) << "the keyring still holds the session";
    // The sign-out request goes out in the background; the service refuses the token after it.
    EXPECT_TRUE(probe::waitFor([&] { return service->count(u"auth/logout"_s) > 0; }, 20s));
    const Answer refused = accountWith(*service, *token);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.body[u"error"_s].toString(), u"sign_in_required"_s);

    // Everything parlo printed, up to its end.
    ASSERT_TRUE(quitFromMenuBar());
    EXPECT_EQ(leaks(*token), QStringList()) << "after the sign-out";
}

} // namespace
