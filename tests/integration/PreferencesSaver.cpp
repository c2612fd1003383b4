// Saves versions of the preferences in a loop through the real PreferencesStore until it is
// killed: version FIRST, FIRST + 1, … . After each save returns it writes "saved N" on
// stdout, straight to the descriptor, so that a line the test reads is a save that finished.
//
//     parlo-preferences-saver FILE FIRST

#include "PreferencesStore.h"
#include "SavedVersions.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace parlo;

namespace {

bool writeLine(const QByteArray &line)
{
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, size_t(left));
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    bool ok = false;
    const qint64 first = argc == 3 ? QByteArray(argv[2]).toLongLong(&ok) : 0;
    if (!ok || first < 1) {
        std::fputs("usage: parlo-preferences-saver FILE FIRST\n", stderr);
        return 2;
    }
    const PreferencesStore store(QString::fromLocal8Bit(argv[1]));
    for (qint64 version = first;; ++version) {
        if (const auto error = store.save(SavedVersions::make(version))) {
            std::fprintf(stderr, "save %lld failed: %s\n", static_cast<long long>(version),
                         error->description().toLocal8Bit().constData());
            return 1;
        }
        if (!writeLine("saved " + QByteArray::number(version) + '\n'))
            return 1;
    }
}
