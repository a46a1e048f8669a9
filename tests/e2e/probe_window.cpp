// A small window that proves the end-to-end harness on its own, before the
// program's windows exist: a main window "Vextrell Probe" with a File menu and
// one line edit. On the way out, by whatever clean path, it writes what the
// line edit holds to OUTFILE, so a test can see that typed keys arrived.
//
//   e2e_probe_window OUTFILE     exit 0 once the text is saved, 1 if it cannot be
//   e2e_probe_window --abort     ends by SIGABRT at once (to prove crash reports)
//
// On start it prints "tray-available=0|1": whether Qt sees a notification area.

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QSystemTrayIcon>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--abort") == 0) std::abort();
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_probe_window OUTFILE | --abort\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QString outPath = QString::fromLocal8Bit(argv[1]);

    QMainWindow window;
    window.setWindowTitle("Vextrell Probe");
    QMenu* file = window.menuBar()->addMenu("&File");
    QAction* exitAction = file->addAction("E&xit");
    auto* edit = new QLineEdit(&window);
    window.setCentralWidget(edit);
    QObject::connect(exitAction, &QAction::triggered, &app, &QApplication::quit);

    bool saved = false;
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] {
        QSaveFile out(outPath);
        saved = out.open(QIODevice::WriteOnly) && out.write(edit->text().toLocal8Bit()) >= 0 && out.commit();
    });

    window.resize(420, 160);
    window.show();
    edit->setFocus();
    std::printf("tray-available=%d\n", QSystemTrayIcon::isSystemTrayAvailable() ? 1 : 0);
    std::fflush(stdout);
    const int code = app.exec();
    return saved ? code : 1;
}
