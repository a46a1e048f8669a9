// The part of a desktop panel that hosts StatusNotifierItems, as a Wayland
// session's panel offers it on the session bus: the watcher service with a
// host registered, so that Qt puts a program's tray icon there. It shows
// nothing; it reports what registers, so a test can see the icon arrive.
//
//   e2e_sni_watcher     prints "ready" once it owns the watcher's name, then
//                       one line for each item registered:
//                         item SERVICE pid=PID title=TITLE
//                       (PID: the process that owns SERVICE on the bus; TITLE:
//                       the item's Title property). Ends on SIGTERM.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStringList>
#include <QTimer>

#include <cstdio>

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";

class Watcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    QStringList items() const { return FItems; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    // SERVICE is a bus name (the item at /StatusNotifierItem) or an object path
    // on the caller's connection.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
        const bool isPath = service.startsWith('/');
        const QString owner = isPath ? message.service() : service;
        const QString path = isPath ? service : QStringLiteral("/StatusNotifierItem");
        FItems << owner + path;
        emit StatusNotifierItemRegistered(owner + path);
        // Asked once this call has been answered: the item's program may be
        // waiting for the answer before it serves its properties.
        QTimer::singleShot(0, this, [owner, path] { report(owner, path); });
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) { emit StatusNotifierHostRegistered(); }

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    QStringList FItems;

    static void report(const QString& owner, const QString& path) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QDBusReply<uint> pid = bus.interface()->servicePid(owner);
        QDBusMessage get = QDBusMessage::createMethodCall(owner, path, "org.freedesktop.DBus.Properties", "Get");
        get << QString(kItemInterface) << QStringLiteral("Title");
        const QDBusReply<QDBusVariant> title = bus.call(get);
        std::printf("item %s pid=%u title=%s\n", owner.toLocal8Bit().constData(), pid.isValid() ? pid.value() : 0u,
                    title.isValid() ? title.value().variant().toString().toLocal8Bit().constData() : "");
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "e2e_sni_watcher: no session bus\n");
        return 1;
    }
    Watcher watcher;
    if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService(kWatcherService)) {
        std::fprintf(stderr, "e2e_sni_watcher: cannot take %s: %s\n", kWatcherService,
                     bus.lastError().message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_watcher.moc"
