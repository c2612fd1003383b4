#include "DesktopProbe.h"

#include <QApplication>
#include <QDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps a picture of the screen at the first failure of each test, while its windows
// are still up (when PARLO_E2E_SCREENSHOTS names a folder).
class Screenshots : public ::testing::EmptyTestEventListener {
public:
    explicit Screenshots(QString folder)
        : m_folder(std::move(folder))
    {
    }

    // The name is taken here: while a result is being reported, GoogleTest holds the lock
    // that asking it for the current test would take again.
    void OnTestStart(const ::testing::TestInfo &test) override
    {
        m_name = QString::fromUtf8(test.test_suite_name()) + u'.' + QString::fromUtf8(test.name());
        m_name.replace(u'/', u'_');
        m_taken = false;
    }
    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        if (!result.failed() || m_taken || m_name.isEmpty())
            return;
        m_taken = true;
        QDir().mkpath(m_folder);
        parlo::probe::screenshot(QDir(m_folder).filePath(m_name + u".png"_s));
    }

private:
    QString m_folder;
    QString m_name;
    bool m_taken = false;
};

} // namespace

// End-to-end programs run as a real X11 client of the session they are started in.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const QString folder = qEnvironmentVariable("PARLO_E2E_SCREENSHOTS");
    if (!folder.isEmpty())
        ::testing::UnitTest::GetInstance()->listeners().Append(new Screenshots(folder));
    return RUN_ALL_TESTS();
}
