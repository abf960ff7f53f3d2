// One QApplication on the offscreen platform for the whole test program: widgets need it, and
// Qt allows only one per process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // The tests' own language; a test that needs another one sets it for itself.
    qputenv("LANGUAGE", QByteArrayLiteral("en"));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
