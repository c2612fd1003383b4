#pragma once

#include <QNetworkAccessManager>
#include <QString>

namespace parlo::bench {

// The least use of each library the program cannot do without, once, shortly after the
// start: a name on the session bus (single instance), the accessibility bus joined (the
// selection), one keyring item read with its secret (the token), one SVG drawn (the icons)
// and one HTTP request to the service. The library floor adds this to the minimal panel,
// so that what is left between it and the program is the program's own.
class LibraryUse {
public:
    explicit LibraryUse(QString serviceBase);

private:
    void run();

    QString m_base;
    QNetworkAccessManager m_network;
};

// The value of --test-server among the arguments, or an empty string.
QString serviceBase(int argc, char **argv);

} // namespace parlo::bench
