// What the built program loads while it starts, seen from outside: run
// offscreen until two seconds after its first paint, with Qt telling on
// standard error which plugin folders it looks into, and its mappings read
// then. Its icons and its menu bar are shown without any image-format plugin
// being looked at, let alone loaded: Qt's own PNG decoder is all they need.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <string>

namespace {

TEST(StartupLoad, NoImageFormatPluginIsLookedAtUntilTwoSecondsAfterTheFirstPaint) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // the test's private folders
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"}) env.remove(name);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VEXTRELL_REPORT_FIRST_PAINT", "1");
    env.insert("QT_DEBUG_PLUGINS", "1");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(VEXTRELL_BIN), {});
    ASSERT_TRUE(program.waitForStarted());

    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("rss-2s-kb=") && program.state() == QProcess::Running && clock.elapsed() < 30000) {
        program.waitForReadyRead(200);
        out += program.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("rss-2s-kb=")) << "no report of the first paint and 2 s after it:\n"
                                            << out.toStdString() << program.readAllStandardError().toStdString();
    QFile mapsFile(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(mapsFile.open(QIODevice::ReadOnly));
    const QByteArray maps = mapsFile.readAll();
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    const QByteArray err = program.readAllStandardError();

    EXPECT_FALSE(maps.contains("/imageformats/")) << maps.toStdString();
    EXPECT_FALSE(err.contains("imageformats")) << err.toStdString();
    // Qt said what it looked at: the report above is not merely silent.
    EXPECT_TRUE(err.contains("platforms")) << err.toStdString();
}

} // namespace
