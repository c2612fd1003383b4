#include <QApplication>

#include <gtest/gtest.h>

// End-to-end programs run as a real X11 client of the session they are started in.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
