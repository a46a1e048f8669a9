// The shape floor under the program's start-up: the program's main window as it
// first shows on the built-in network, built in plain Qt with no code of the
// program: the same title, font, size and place, a menu bar with the five menus
// and their items and shortcuts, a list of three items (the primary marked), and
// a status bar with one label. It reports the first paint of the list, as the
// program does, so the two do the same visible work up to the same moment:
// what the program costs beyond this is its own doing.

#include "FirstPaintReport.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    startupfloor::PaintOffscreenWithoutADisplay("bench_startup_shape");
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Halvorn Vextrell");
    QFont font = window.font();
    font.setPointSize(8);
    window.setFont(font);
    window.setGeometry(142, 65, 357, 244);

    auto* client = new QWidget(&window);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* list = new QListWidget(client);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->addItems({"HQ-APPS", "HQ-FS1 *", "HQ-FS2"});
    layout->addWidget(list);
    window.setCentralWidget(client);

    auto* status = new QStatusBar(&window);
    status->setSizeGripEnabled(true);
    auto* panel = new QLabel(status);
    panel->setMinimumWidth(50);
    panel->setTextFormat(Qt::PlainText);
    status->addWidget(panel, 1);
    window.setStatusBar(status);

    QMenuBar* bar = window.menuBar();
    auto item = [](QMenu* menu, const char* text, const char* shortcut = nullptr) {
        QAction* a = menu->addAction(text);
        if (shortcut) a->setShortcut(QKeySequence(shortcut));
        return a;
    };
    QMenu* file = bar->addMenu("&File");
    item(file, "S&cript");
    file->addSeparator();
    item(file, "E&xit");
    QMenu* settings = bar->addMenu("&Settings");
    item(settings, "H&ome Servers", "Ctrl+H");
    item(settings, "A&uto Refresh", "Ctrl+R")->setCheckable(true);
    QMenu* edit = bar->addMenu("&Edit");
    item(edit, "Select &All", "Ctrl+A");
    item(edit, "&Invert Selection");
    QMenu* view = bar->addMenu("&View");
    item(view, "&Refresh ", "F5");
    QMenu* help = bar->addMenu("&Help");
    item(help, "Help Topics");
    help->addSeparator();
    item(help, "&About");

    list->viewport()->installEventFilter(new startupfloor::FirstPaint(list->viewport()));
    window.show();
    return app.exec();
}
