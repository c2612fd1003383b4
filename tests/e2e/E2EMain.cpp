#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Keeps a picture of the screen at the first failure of each test, while its windows
// are still up (when PARLO_E2E_SCREENSHOTS names a folder and ImageMagick is present).
class Screenshots : public ::testing::EmptyTestEventListener {
public:
    explicit Screenshots(QString folder)
        : m_folder(std::move(folder))
    {
    }

    void OnTestStart(const ::testing::TestInfo &) override { m_taken = false; }
    void OnTestPartResult(const ::testing::TestPartResult &result) override
    {
        const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!result.failed() || m_taken || !test)
            return;
        m_taken = true;
        QString name = QString::fromUtf8(test->test_suite_name()) + u'.' + QString::fromUtf8(test->name());
        name.replace(u'/', u'_');
        QDir().mkpath(m_folder);
        QProcess::execute(u"import"_s, {u"-window"_s, u"root"_s, QDir(m_folder).filePath(name + u".png"_s)});
    }

private:
    QString m_folder;
    bool m_taken = false;
};

} // namespace

// End-to-end programs run as a real X11 client of the session they are started in.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const QString folder = qEnvironmentVariable("PARLO_E2E_SCREENSHOTS");
    if (!folder.isEmpty() && !QStandardPaths::findExecutable(u"import"_s).isEmpty())
        ::testing::UnitTest::GetInstance()->listeners().Append(new Screenshots(folder));
    return RUN_ALL_TESTS();
}
