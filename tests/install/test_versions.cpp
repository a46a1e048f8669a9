// Every place a user or a package manager reads the release's version says
// the same: both programs' --version, both manual pages as built, the
// metainfo as built, the package's version, and the changelog's latest entry.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace {

QString readAll(const char* path) {
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QString printed(const char* program) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(program), {QStringLiteral("--version")});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The first capture of `pattern` in `text`, "" when it does not match.
std::string found(const QString& text, const char* pattern) {
    const QRegularExpressionMatch m =
        QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::MultilineOption).match(text);
    return m.hasMatch() ? m.captured(1).toStdString() : std::string();
}

TEST(Versions, EveryPlaceThatNamesTheReleaseNamesTheSameOne) {
    const std::string program = found(printed(VEXTRELL_BIN), R"re(\AVextrell (\S+)\n\z)re");
    ASSERT_NE(program, "") << "vextrell --version printed: " << printed(VEXTRELL_BIN).toStdString();
    const std::vector<std::pair<std::string, std::string>> places = {
        {"vextrell-net --version", found(printed(VEXTRELL_NET_BIN), R"re(\Avextrell-net \(Vextrell\) (\S+)\n\z)re")},
        {"vextrell.1", found(readAll(VEXTRELL_BUILT_PACKAGING "/vextrell.1"), R"re(^\.TH VEXTRELL 1 \S+ "Vextrell ([^"]+)")re")},
        {"vextrell-net.1",
         found(readAll(VEXTRELL_BUILT_PACKAGING "/vextrell-net.1"), R"re(^\.TH VEXTRELL-NET 1 \S+ "Vextrell ([^"]+)")re")},
        {"metainfo's latest release",
         found(readAll(VEXTRELL_BUILT_PACKAGING "/net.halvorn.Vextrell.metainfo.xml"), R"re(<release version="([^"]+)")re")},
        {"the package", found(readAll(VEXTRELL_CPACK_CONFIG), R"re(^set\(CPACK_PACKAGE_VERSION "([^"]+)"\))re")},
        {"the changelog's latest entry", found(readAll(VEXTRELL_CHANGELOG), R"re(\Avextrell \(([^)]+)\))re")},
    };
    for (const auto& [place, version] : places) EXPECT_EQ(version, program) << place;
}

} // namespace
