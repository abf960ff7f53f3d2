// One QApplication on the offscreen platform for the whole test program: widgets need it, and
// Qt allows only one per process.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    // The tests' own language; a test that needs another one sets it for itself.
    qputenv("LANGUAGE", QByteArrayLiteral("en"));
    // No session bus: nothing here may reach the machine's own (its desktop portal would decide
    // the appearance), and the palette is then the Toolkit's only source for it.
    qputenv("DBUS_SESSION_BUS_ADDRESS",
            QByteArrayLiteral("unix:path=/nonexistent/kelvary-test-bus"));
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
