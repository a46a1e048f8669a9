// The bare floor under the program's start-up: the least a Qt Widgets program
// does to put a window on the screen, one empty main window that paints no
// text. Kept as a reference row; the goal is measured against the shape floor
// (shape.cpp), which shows what the program's main window shows.

#include "FirstPaintReport.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    startupfloor::PaintOffscreenWithoutADisplay("bench_startup_floor");
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Vextrell start-up floor");
    window.resize(400, 300);
    window.installEventFilter(new startupfloor::FirstPaint(&window));
    window.show();
    return app.exec();
}
