#pragma once
// Other processes for the tests that need a second program of the session:
// started with the test's own environment (its private runtime folder), read
// line by line, and never left running.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace wtest {

// Core tests have no application object of their own; posted messages and
// local sockets need one. Widget tests create theirs before calling this.
inline void EnsureCoreApplication() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

class Child {
public:
    Child(const std::string& program, const std::vector<std::string>& args) {
        QStringList list;
        for (const auto& a : args) list << QString::fromStdString(a);
        FProcess.setProgram(QString::fromStdString(program));
        FProcess.setArguments(list);
        FProcess.setProcessChannelMode(QProcess::SeparateChannels);
        FProcess.start();
        FStarted = FProcess.waitForStarted(10000);
    }
    ~Child() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(10000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return FStarted; }
    qint64 pid() const { return FProcess.processId(); }
    QProcess& process() { return FProcess; }

    // Waits for the next line that starts with `prefix` (lines before it are
    // kept in output()); false when the program ends or the wait runs out.
    bool waitForLine(const std::string& prefix, std::string* line = nullptr, int timeoutMs = 15000) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            while (true) {
                const auto end = FPending.find('\n');
                if (end == std::string::npos) break;
                const std::string next = FPending.substr(0, end);
                FPending.erase(0, end + 1);
                FOutput += next + "\n";
                if (next.rfind(prefix, 0) == 0) {
                    if (line) *line = next;
                    return true;
                }
            }
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0) return false;
            if (FProcess.state() == QProcess::NotRunning && FProcess.bytesAvailable() == 0) return false;
            FProcess.waitForReadyRead(static_cast<int>(std::min<qint64>(left, 100)));
            FPending += FProcess.readAllStandardOutput().toStdString();
        }
    }
    // Closes its standard input (the programs that hold something let go then).
    void closeInput() { FProcess.closeWriteChannel(); }
    // Waits for the end; the exit code, or -1 when it did not end normally.
    int wait(int timeoutMs = 15000) {
        if (!FProcess.waitForFinished(timeoutMs) && FProcess.state() != QProcess::NotRunning) return -1;
        FPending += FProcess.readAllStandardOutput().toStdString();
        if (FProcess.exitStatus() != QProcess::NormalExit) return -1;
        return FProcess.exitCode();
    }
    // Everything it wrote to its standard output so far.
    std::string output() {
        FPending += FProcess.readAllStandardOutput().toStdString();
        return FOutput + FPending;
    }
    std::string errors() { return FProcess.readAllStandardError().toStdString(); }

private:
    QProcess FProcess;
    bool FStarted = false;
    std::string FPending, FOutput;
};

} // namespace wtest
