// Common entry of every test program. Before any test runs, the per-user
// locations point at a private folder, so no test can read or change the real
// settings, network or runtime directory of the person running the suite.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <clocale>
#include <cstdlib>
#include <sys/stat.h>

int main(int argc, char** argv) {
    QTemporaryDir home;
    const QByteArray base = home.path().toLocal8Bit();
    for (const char* sub : {"/config", "/state", "/runtime", "/home"}) {
        const QByteArray dir = base + sub;
        ::mkdir(dir.constData(), 0700);
    }
    ::setenv("HOME", (base + "/home").constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (base + "/config").constData(), 1);
    ::setenv("XDG_STATE_HOME", (base + "/state").constData(), 1);
    ::setenv("XDG_RUNTIME_DIR", (base + "/runtime").constData(), 1);
    ::setenv("VEXTRELL_NETWORK", (base + "/network").constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::setlocale(LC_ALL, "");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
