// The preferences file as the store reads it: whatever a file holds, reading never fails;
// a file the decoder accepts loads as its settings, anything else as the defaults; and
// what was read saves and reads back unchanged, byte for byte on a second save.
#include "FuzzCheck.h"

#include "PreferencesStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace parlo;
using namespace Qt::StringLiterals;

namespace {

// One private folder for the whole run, in memory where the system has /dev/shm.
const QString &folder()
{
    static const QString path = [] {
        const QByteArray base = QFileInfo(u"/dev/shm"_s).isWritable() ? QByteArray("/dev/shm")
                                                                       : QFile::encodeName(QDir::tempPath());
        QByteArray name = base + "/parlo-fuzz-store-XXXXXX";
        if (!::mkdtemp(name.data()))
            std::abort();
        std::atexit([] { QDir(folder()).removeRecursively(); });
        return QFile::decodeName(name);
    }();
    return path;
}

void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(size == 0 || ::write(fd, data, size) == ssize_t(size));
    ::close(fd);
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = folder() + u"/preferences.json"_s;
    writeFile(path, data, size);
    const PreferencesStore store(path);

    const PreferencesStore::Loaded loaded = fuzz::noThrow("reading", [&] { return store.read(); });
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const bool decodes = decodeDocument<Preferences>(bytes).hasValue();
    if (!decodes) {
        FUZZ_CHECK(loaded.found == PreferencesStore::Found::unusable);
        FUZZ_CHECK(loaded.prefs == Preferences());
        return 0;
    }
    FUZZ_CHECK(loaded.found == PreferencesStore::Found::settings);
    const Preferences &prefs = loaded.prefs;
    FUZZ_CHECK(QStringList({u"en"_s, u"es"_s, u"uk"_s, u"ru"_s}).contains(prefs.locale));

    FUZZ_CHECK(!store.save(prefs));
    const QByteArray first = contents(path);
    const PreferencesStore::Loaded again = store.read();
    FUZZ_CHECK(again.found == PreferencesStore::Found::settings);
    FUZZ_CHECK(again.prefs == prefs);

    FUZZ_CHECK(!store.save(again.prefs));
    FUZZ_CHECK(contents(path) == first);
    // The temporary file of each save is gone once it has been renamed over the file.
    FUZZ_CHECK(QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System).size() == 1);
    return 0;
}
