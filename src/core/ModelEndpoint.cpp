/*
 * Checks and reshapes the address of a chat-completions server, and edits the settings text that
 * stores it. completions() validates what was typed and leaves the path to completionsUrl();
 * base() undoes that suffix, and modelsUrl() builds on base(). read() and updated() work on text
 * alone and share keyOf(), so both agree on which lines carry a key. Only readFile() and
 * writeFile() touch the disk.
 */
#include "ModelEndpoint.h"

#include "PrivateFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace parlo::ModelEndpoint {

namespace {

const QString completionsSuffix = u"/chat/completions"_s;
const QString urlKey = u"llm-url"_s;
const QString modelKey = u"llm-model"_s;
constexpr qint64 largestFile = 64 * 1024;

QString pathWithoutSlashes(const QUrl &url)
{
    // Makes "/v1/" and "/v1" equal, and turns "/" into an empty path, so that a suffix can be
    // appended without doubling the slash.
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// The key of a "key = value" line, or empty for blank lines, comments and lines without "=".
QString keyOf(const QString &line)
{
    const QString trimmed = line.trimmed();
    // The first "=" ends the key, so a value may itself contain "=", as in a URL query.
    const qsizetype equals = trimmed.indexOf(u'=');
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || equals < 0)
        return {};
    return trimmed.left(equals).trimmed();
}

} // namespace

bool isLoopback(const QUrl &url)
{
    // The name needs its own test because QHostAddress parses only numeric addresses. No lookup is
    // made: any other host name gives a null address and counts as remote.
    if (url.host() == u"localhost")
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

Expected<QUrl, AddressProblem> completions(const QString &typed)
{
    // The order of the checks decides which problem is reported when an address has several:
    // credentials come before a fragment, and a fragment before plain http.
    const QUrl url(typed.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return AddressProblem::notAnAddress;
    if (!url.userInfo().isEmpty())
        return AddressProblem::credentials;
    if (url.hasFragment())
        return AddressProblem::fragment;
    // The prompt holds the user's text, and the request the API key: in the clear only to
    // this computer.
    if (url.scheme() == u"http" && !isLoopback(url))
        return AddressProblem::insecure;
    return completionsUrl(url);
}

QUrl completionsUrl(const QUrl &configured)
{
    const QString path = pathWithoutSlashes(configured);
    if (path.endsWith(completionsSuffix))
        return configured;
    QUrl url = configured;
    url.setPath(path + completionsSuffix);
    return url;
}

QUrl base(const QUrl &configured)
{
    QString path = pathWithoutSlashes(configured);
    if (path.endsWith(completionsSuffix))
        path.chop(completionsSuffix.size());
    // Only the path is replaced, so scheme, port and any query carry over.
    QUrl url = configured;
    url.setPath(path);
    return url;
}

QUrl modelsUrl(const QUrl &configured)
{
    QUrl url = base(configured);
    url.setPath(url.path() + u"/models"_s);
    return url;
}

bool isUsableModelName(const QString &name)
{
    // Outer spaces are refused because read() trims values and would return a different name.
    if (name.trimmed().isEmpty() || name != name.trimmed())
        return false;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

QString defaultConfigPath(const QString &xdgConfigHome, const QString &home)
{
    const QString root = QDir::isAbsolutePath(xdgConfigHome) ? xdgConfigHome : home + u"/.config"_s;
    return root + u"/kestrin-parlo/parlo-service.conf"_s;
}

QString defaultConfigPath()
{
    return defaultConfigPath(qEnvironmentVariable("XDG_CONFIG_HOME"), QDir::homePath());
}

FileValues read(const QString &fileText)
{
    FileValues values;
    for (const QString &line : fileText.split(u'\n')) {
        const QString key = keyOf(line);
        // Without "=" indexOf() gives -1 and this takes the whole line, which is harmless since
        // keyOf() is then empty and matches neither key.
        const QString value = line.mid(line.indexOf(u'=') + 1).trimmed();
        if (key == urlKey)
            values.url = value;
        else if (key == modelKey)
            values.model = value;
    }
    return values;
}

QString updated(const QString &fileText, const QString &url, const QString &model)
{
    // Text ending in a line break splits into a last empty piece. It is dropped because the final
    // join adds the break again; otherwise each save would add a blank line.
    QStringList lines = fileText.isEmpty() ? QStringList() : fileText.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty()) {
        lines << u"# parlo-service: where drafts come from. Written by Kestrin Parlo's settings; lines of your"_s
              << u"# own (llm-timeout, llm-concurrency, comments) are kept. The API key lives in the keyring."_s;
    }
    // The values go where the first line of each key was, so a hand-written file keeps its order.
    qsizetype urlAt = -1;
    qsizetype modelAt = -1;
    QStringList kept;
    for (const QString &line : std::as_const(lines)) {
        const QString key = keyOf(line);
        if (key == urlKey || key == modelKey) {
            // The first line of a key leaves an empty placeholder and its index; repeats are
            // skipped. With model, comment, url, model as input, kept has three entries, modelAt
            // is 0 and urlAt is 2.
            qsizetype &at = key == urlKey ? urlAt : modelAt;
            if (at < 0) {
                at = kept.size();
                kept << QString();
            }
            continue;
        }
        kept << line;
    }
    if (urlAt < 0) {
        urlAt = kept.size();
        kept << QString();
    }
    kept[urlAt] = url.isEmpty() ? QString(urlKey + u" ="_s) : QString(urlKey + u" = "_s + url);
    // Inserting shifts later entries, but the url slot lies before this one and is already filled.
    if (modelAt < 0 && !model.isEmpty()) {
        modelAt = urlAt + 1;
        kept.insert(modelAt, QString());
    }
    if (modelAt >= 0) {
        // Removal has to come after the url is written, since it can move the url line up and make
        // urlAt stale.
        if (model.isEmpty())
            kept.removeAt(modelAt);
        else
            kept[modelAt] = modelKey + u" = "_s + model;
    }
    return kept.join(u'\n') + u'\n';
}

QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestFile)
        return {};
    return QString::fromUtf8(file.read(largestFile));
}

Expected<bool, QString> writeFile(const QString &path, const QString &text)
{
    return writePrivateFile(path, text.toUtf8());
}

} // namespace parlo::ModelEndpoint
