#include "platform/win/QtTray.h"

#include "platform/win/Text.h"

#include <QApplication>
#include <QCursor>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtEndian>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMetaClassInfo>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#ifdef VEXTRELL_HAVE_XCB
#include <xcb/xcb.h>

#include <cstdlib>
#include <malloc.h>
#endif

#include <deque>
#include <optional>
#include <mutex>

namespace win {

namespace {

constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Whether the bus's StatusNotifierWatcher reports a registered host.
bool AskForStatusNotifierHost(const QDBusConnection& bus);

struct IconRecord {
    QImage image;
    std::string themeName;
};

std::mutex gIconMutex;
std::map<HICON, IconRecord> gIcons;

QIcon BlankIcon() {
    QPixmap blank(32, 32);
    blank.fill(Qt::transparent);
    return QIcon(blank);
}

// The item's pictures, as StatusNotifierItem hosts take them (a(iiay): width,
// height, ARGB32 in network byte order), and its tooltip ((sa(iiay)ss): icon
// name, pictures, title, text).
struct ItemImage {
    int width = 0, height = 0;
    QByteArray argb;
};
using ItemImages = QList<ItemImage>;
struct ItemToolTip {
    QString iconName;
    ItemImages images;
    QString title, text;
};

QDBusArgument& operator<<(QDBusArgument& out, const ItemImage& image) {
    out.beginStructure();
    out << image.width << image.height << image.argb;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ItemImage& image) {
    in.beginStructure();
    in >> image.width >> image.height >> image.argb;
    in.endStructure();
    return in;
}
QDBusArgument& operator<<(QDBusArgument& out, const ItemToolTip& tip) {
    out.beginStructure();
    out << tip.iconName << tip.images << tip.title << tip.text;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ItemToolTip& tip) {
    in.beginStructure();
    in >> tip.iconName >> tip.images >> tip.title >> tip.text;
    in.endStructure();
    return in;
}

// The icon at each size it has (the usual tray sizes for one that has none).
ItemImages ImagesOf(const QIcon& icon) {
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    ItemImages images;
    for (const QSize& size : sizes) {
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull()) continue;
        ItemImage item{image.width(), image.height(), QByteArray()};
        item.argb.reserve(image.width() * image.height() * 4);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const quint32 pixel = qToBigEndian(line[x]);
                item.argb.append(reinterpret_cast<const char*>(&pixel), 4);
            }
        }
        images.append(item);
    }
    return images;
}

} // namespace
} // namespace win

Q_DECLARE_METATYPE(win::ItemImage)
Q_DECLARE_METATYPE(win::ItemToolTip)

namespace win {
namespace {

// Where the StatusNotifierItem host that asked for the item's menu wants it:
// the right click that its request gives reads it as the pointer's place
// (GetCursorPos answers it once), which is where a host puts it on X11 and
// the only place there is on Wayland.
std::optional<POINT> gHostMenuPoint;

// Qt's StatusNotifierItem drops the place a host gives with ContextMenu. This
// interface takes Qt's own adaptor's place on the item (the newest adaptor of
// an interface serves it), keeps the place, and passes every call (those of
// Qt 6.4's adaptor), property and signal on to Qt's adaptor unchanged.
class ItemCalls : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection", ""
"  <interface name=\"org.kde.StatusNotifierItem\">\n"
"    <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
"    <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
"    <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
"    <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
"    <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
"    <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
"    <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
"    <method name=\"ProvideXdgActivationToken\"><arg name=\"token\" type=\"s\" direction=\"in\"/></method>\n"
"    <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
"    <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
"    <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/><arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
"    <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/><arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
"    <signal name=\"NewTitle\"/>\n"
"    <signal name=\"NewIcon\"/>\n"
"    <signal name=\"NewAttentionIcon\"/>\n"
"    <signal name=\"NewOverlayIcon\"/>\n"
"    <signal name=\"NewMenu\"/>\n"
"    <signal name=\"NewToolTip\"/>\n"
"    <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
"  </interface>\n")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ iconName)
    Q_PROPERTY(ItemImages IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ overlayIconName)
    Q_PROPERTY(ItemImages OverlayIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionIconName READ attentionIconName)
    Q_PROPERTY(ItemImages AttentionIconPixmap READ noImages)
    Q_PROPERTY(QString AttentionMovieName READ attentionMovieName)
    Q_PROPERTY(ItemToolTip ToolTip READ toolTip)

public:
    ItemCalls(QObject* item, QObject* qtAdaptor, QSystemTrayIcon* tray)
        : QDBusAbstractAdaptor(item), FQt(qtAdaptor), FTray(tray) {
        for (const char* signal : {SIGNAL(NewTitle()), SIGNAL(NewIcon()), SIGNAL(NewAttentionIcon()),
                                   SIGNAL(NewOverlayIcon()), SIGNAL(NewMenu()), SIGNAL(NewToolTip())})
            QObject::connect(qtAdaptor, signal, this, signal);
        QObject::connect(qtAdaptor, SIGNAL(NewStatus(QString)), this, SIGNAL(NewStatus(QString)));
    }

    // Qt's own values where they are plain ones; the pictures and the tip are
    // made from the same icon and tip as Qt's.
    QString category() const { return Forward("Category").toString(); }
    QString id() const { return Forward("Id").toString(); }
    QString title() const { return Forward("Title").toString(); }
    QString status() const { return Forward("Status").toString(); }
    QDBusObjectPath menu() const { return Forward("Menu").value<QDBusObjectPath>(); }
    bool itemIsMenu() const { return Forward("ItemIsMenu").toBool(); }
    QString iconName() const { return Forward("IconName").toString(); }
    ItemImages iconPixmap() const { return FTray ? ImagesOf(FTray->icon()) : ItemImages(); }
    QString overlayIconName() const { return Forward("OverlayIconName").toString(); }
    QString attentionIconName() const { return Forward("AttentionIconName").toString(); }
    QString attentionMovieName() const { return Forward("AttentionMovieName").toString(); }
    ItemImages noImages() const { return {}; }
    ItemToolTip toolTip() const { return ItemToolTip{QString(), {}, FTray ? FTray->toolTip() : QString(), QString()}; }

public slots:
    void ContextMenu(int x, int y) {
        gHostMenuPoint = POINT{x, y};
        Call("ContextMenu", x, y);
    }
    void Activate(int x, int y) { Call("Activate", x, y); }
    // The token that lets a window of the program come forward on Wayland.
    void ProvideXdgActivationToken(const QString& token) {
        if (FQt) QMetaObject::invokeMethod(FQt, "ProvideXdgActivationToken", Qt::DirectConnection, Q_ARG(QString, token));
    }
    void SecondaryActivate(int x, int y) { Call("SecondaryActivate", x, y); }
    void Scroll(int delta, const QString& orientation) {
        if (FQt)
            QMetaObject::invokeMethod(FQt, "Scroll", Qt::DirectConnection, Q_ARG(int, delta),
                                      Q_ARG(QString, orientation));
    }

signals:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewMenu();
    void NewToolTip();
    void NewStatus(const QString& status);

private:
    QVariant Forward(const char* name) const { return FQt ? FQt->property(name) : QVariant(); }
    void Call(const char* method, int x, int y) {
        if (FQt) QMetaObject::invokeMethod(FQt, method, Qt::DirectConnection, Q_ARG(int, x), Q_ARG(int, y));
    }
    QPointer<QObject> FQt;
    QPointer<QSystemTrayIcon> FTray;
};

// Qt's StatusNotifierItem just shown: the object at /StatusNotifierItem on
// its own connection, named after the item's service
// (org.kde.StatusNotifierItem-PID-N), gets the interface above.
void KeepTheHostsPlaces(QSystemTrayIcon* tray) {
    static const bool registered = [] {
        qDBusRegisterMetaType<ItemImage>();
        qDBusRegisterMetaType<ItemImages>();
        qDBusRegisterMetaType<ItemToolTip>();
        return true;
    }();
    (void)registered;
    const QString prefix = QString("org.kde.StatusNotifierItem-%1-").arg(QCoreApplication::applicationPid());
    for (int n = 1; n <= 256; ++n) {
        const QDBusConnection connection(prefix + QString::number(n));
        if (!connection.isConnected()) continue;
        QObject* item = connection.objectRegisteredAt("/StatusNotifierItem");
        if (!item || item->findChild<ItemCalls*>(QString(), Qt::FindDirectChildrenOnly)) continue;
        for (QDBusAbstractAdaptor* adaptor : item->findChildren<QDBusAbstractAdaptor*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QMetaObject* meta = adaptor->metaObject();
            const int info = meta->indexOfClassInfo("D-Bus Interface");
            if (info >= 0 && qstrcmp(meta->classInfo(info).value(), "org.kde.StatusNotifierItem") == 0) {
                new ItemCalls(item, adaptor, tray);
                break;
            }
        }
    }
}

} // namespace

// ---- icons ---------------------------------------------------------------------------------

HICON CreateThemedIcon(const std::string& themeName, const QImage& image) {
    if (image.isNull()) return 0;
    const HICON handle = NewHandleValue();
    std::lock_guard lock(gIconMutex);
    gIcons[handle] = {image.copy(), themeName};
    return handle;
}

BOOL DestroyIcon(HICON icon) {
    std::lock_guard lock(gIconMutex);
    return gIcons.erase(icon) ? TRUE : FALSE;
}

QImage IconImage(HICON icon) {
    std::lock_guard lock(gIconMutex);
    auto it = gIcons.find(icon);
    return it == gIcons.end() ? QImage() : it->second.image;
}

std::string IconThemeName(HICON icon) {
    std::lock_guard lock(gIconMutex);
    auto it = gIcons.find(icon);
    return it == gIcons.end() ? std::string() : it->second.themeName;
}

QIcon TrayImage(HICON icon) {
    const QImage image = IconImage(icon);
    if (image.isNull()) return QIcon();
    const QIcon own(QPixmap::fromImage(image));
    const std::string name = IconThemeName(icon);
    return name.empty() ? own : QIcon::fromTheme(QString::fromStdString(name), own);
}

std::size_t LiveIconCount() {
    std::lock_guard lock(gIconMutex);
    return gIcons.size();
}

// ---- clicks ---------------------------------------------------------------------------------

std::vector<UINT> TrayClickMapper::Map(QSystemTrayIcon::ActivationReason reason, bool statusNotifierItem) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (!statusNotifierItem) return {WM_LBUTTONUP};
        [[fallthrough]];
    case QSystemTrayIcon::DoubleClick:
        return {WM_LBUTTONDBLCLK, WM_LBUTTONUP};
    case QSystemTrayIcon::Context:
        return {WM_RBUTTONUP};
    case QSystemTrayIcon::MiddleClick:
        return {WM_MBUTTONUP};
    case QSystemTrayIcon::Unknown:
        break;
    }
    return {};
}

Qt::MouseButton TrayClickMapper::ButtonOf(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        return Qt::LeftButton;
    case QSystemTrayIcon::Context:
        return Qt::RightButton;
    case QSystemTrayIcon::MiddleClick:
        return Qt::MiddleButton;
    case QSystemTrayIcon::Unknown:
        break;
    }
    return Qt::NoButton;
}

// ---- the backend ----------------------------------------------------------------------------

struct QtShellTray::Icon {
    NOTIFYICONDATAA data{};
    // NIM_ADD succeeded (else the icon waits for a notification area).
    bool taken = false;
    std::unique_ptr<QSystemTrayIcon> tray; // null while put off or waiting
    // Qt shows it as a StatusNotifierItem (known once it is in a tray).
    bool statusNotifierItem = false;
    // Messages held back until their button is released, oldest first.
    std::deque<std::pair<Qt::MouseButton, UINT>> held;
};

QtShellTray::QtShellTray(QObject* parent) : QtShellTray(Environment{}, parent) {}

QtShellTray::QtShellTray(Environment environment, QObject* parent) : QObject(parent), FEnv(std::move(environment)) {
    if (!FEnv.trayAvailable) {
        FQtAnswers = true;
        FEnv.trayAvailable = [this] { return QtTrayAvailable([this] { return StatusNotifierHostPresent(); }); };
    }
    if (!FEnv.statusNotifierHost) FEnv.statusNotifierHost = QtUsesStatusNotifierItems;
    if (!FEnv.mouseButtons) FEnv.mouseButtons = [] { return QGuiApplication::mouseButtons(); };
    FWatch.setInterval(FEnv.watchIntervalMs);
    QObject::connect(&FWatch, &QTimer::timeout, this, [this] { CheckForNotificationArea(); });
    // The release normally reaches the event filter; the poll covers a release
    // that went to a window of another program.
    FReleasePoll.setInterval(100);
    QObject::connect(&FReleasePoll, &QTimer::timeout, this, [this] { DeliverReleasedClicks(); });
    FDeferCap.setSingleShot(true);
    QObject::connect(&FDeferCap, &QTimer::timeout, this, [this] { ShowDeferredIcons(); });
    FHostSignal.setSingleShot(true);
    FHostSignal.setInterval(0);
    QObject::connect(&FHostSignal, &QTimer::timeout, this, [this] { StatusNotifierHostMayHaveChanged(true); });
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

QtShellTray::~QtShellTray() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    if (CurrentShellTrayBackend() == this) SetShellTrayBackend(nullptr);
    for (auto& [key, icon] : FIcons)
        if (icon->tray) icon->tray->hide();
}

void QtShellTray::Apply(Icon& icon) {
    if (!icon.tray) return;
    const QIcon image = (icon.data.uFlags & NIF_ICON) ? TrayImage(icon.data.hIcon) : QIcon();
    icon.tray->setIcon(image.isNull() ? BlankIcon() : image);
    const std::string tip = (icon.data.uFlags & NIF_TIP) ? TipOf(icon.data) : std::string();
    icon.tray->setToolTip(Local(tip));
}

void QtShellTray::Show(Icon& icon) {
    const Key key{icon.data.hWnd, icon.data.uID};
    icon.taken = true;
    // Qt settles the kind of icon when it makes its first one, if it has not
    // been asked before.
    icon.statusNotifierItem = FEnv.statusNotifierHost();
    // The item's host may end: its watcher announces that.
    if (icon.statusNotifierItem && FQtAnswers) WatchStatusNotifierHost();
    icon.tray = std::make_unique<QSystemTrayIcon>();
    QObject::connect(icon.tray.get(), &QSystemTrayIcon::activated, this,
                     [this, key](QSystemTrayIcon::ActivationReason reason) { Activated(key, reason); });
    Apply(icon);
    ExportMenu(icon);
    icon.tray->show();
    if (icon.statusNotifierItem) KeepTheHostsPlaces(icon.tray.get());
}

void QtShellTray::ExportMenu(Icon& icon) {
    // On XEmbed Qt would pop a context menu up itself at the button press,
    // before the right click's own steps (foreground, waiting messages, the
    // menu at the release); there the menu stays the program's business.
    if (!icon.tray || !icon.statusNotifierItem) return;
    auto it = FMenus.find({icon.data.hWnd, icon.data.uID});
    QMenu* menu = it == FMenus.end() ? nullptr : it->second.data();
    if (icon.tray->contextMenu() != menu) icon.tray->setContextMenu(menu);
}

void QtShellTray::SetMenu(HWND hWnd, UINT uID, QMenu* menu) {
    const Key key{hWnd, uID};
    if (menu)
        FMenus[key] = menu;
    else
        FMenus.erase(key);
    auto it = FIcons.find(key);
    if (it != FIcons.end()) ExportMenu(*it->second);
}

BOOL QtShellTray::Add(const NOTIFYICONDATAA& data) {
    const Key key{data.hWnd, data.uID};
    if (FIcons.count(key)) return FALSE;
    auto icon = std::make_unique<Icon>();
    icon->data.cbSize = data.cbSize;
    icon->data.hWnd = data.hWnd;
    icon->data.uID = data.uID;
    MergeNotifyIconData(icon->data, data);
    Icon& added = *icon;
    FIcons.emplace(key, std::move(icon));
    if (!FEnv.trayAvailable()) {
        // Refused, as by a desktop without a notification area, but kept: a
        // program hidden in a tray that never comes would be stranded.
        if (!FWatch.isActive()) FWatch.start();
        return FALSE;
    }
    if (FDeferring)
        added.taken = true;
    else
        Show(added);
    return TRUE;
}

BOOL QtShellTray::Modify(const NOTIFYICONDATAA& data) {
    auto it = FIcons.find({data.hWnd, data.uID});
    if (it == FIcons.end()) return FALSE;
    MergeNotifyIconData(it->second->data, data);
    if (!it->second->taken) return FALSE;
    Apply(*it->second);
    return TRUE;
}

BOOL QtShellTray::Delete(const NOTIFYICONDATAA& data) {
    auto it = FIcons.find({data.hWnd, data.uID});
    if (it == FIcons.end()) return FALSE;
    const bool taken = it->second->taken;
    if (it->second->tray) it->second->tray->hide();
    FIcons.erase(it);
    return taken ? TRUE : FALSE;
}

void QtShellTray::DeferIconsUntilFirstPaint(int capMs) {
    FDeferring = true;
    // The bound counts from the first pass of an event loop: no window can be
    // painted before, however long the program takes to build it.
    QTimer::singleShot(0, this, [this, capMs] {
        if (FDeferring) FDeferCap.start(capMs);
    });
}

void QtShellTray::ShowDeferredIcons() {
    if (!FDeferring) return;
    FDeferring = false;
    FDeferCap.stop();
    for (auto& [key, icon] : FIcons)
        if (icon->taken && !icon->tray) Show(*icon);
    // Making the icons is the last of start-up's work: the theme look-up, the
    // bus's replies and the window built and dropped on the way leave freed
    // gaps inside the heap that the allocator would keep for the whole life of
    // a program that sits in the tray for days. Give them back once, now.
    QTimer::singleShot(0, this, [] { malloc_trim(0); });
}

QSystemTrayIcon* QtShellTray::TrayIcon(HWND hWnd, UINT uID) const {
    auto it = FIcons.find({hWnd, uID});
    return it == FIcons.end() ? nullptr : it->second->tray.get();
}

bool QtShellTray::Deferred(HWND hWnd, UINT uID) const {
    auto it = FIcons.find({hWnd, uID});
    return it != FIcons.end() && it->second->taken && !it->second->tray;
}

bool QtShellTray::Waiting(HWND hWnd, UINT uID) const {
    auto it = FIcons.find({hWnd, uID});
    return it != FIcons.end() && !it->second->taken;
}

void QtShellTray::CheckIcons() {
    if (FDeferring || FEnv.trayAvailable()) return;
    // The icon Qt made for a tray that has gone is dropped: the one made when
    // a notification area comes again is the only one.
    std::vector<Key> lost;
    for (auto& [key, icon] : FIcons) {
        if (!icon->taken || !icon->tray) continue;
        icon->tray->hide();
        icon->tray.reset();
        icon->held.clear();
        icon->taken = false;
        lost.push_back(key);
    }
    if (lost.empty()) return;
    if (!FWatch.isActive()) FWatch.start();
    for (const Key& key : lost) NotifyIconLost(key.first, key.second);
}

void QtShellTray::CheckForNotificationArea() {
    // A notification area that came meanwhile takes the waiting icons once
    // the icons put off are made; the watch goes on till then.
    if (FDeferring) return;
    std::vector<Key> placed;
    bool waiting = false;
    for (auto& [key, icon] : FIcons) {
        if (icon->taken) continue;
        if (!FEnv.trayAvailable()) {
            waiting = true;
            break;
        }
        Show(*icon);
        placed.push_back(key);
    }
    if (!waiting) FWatch.stop();
    for (const Key& key : placed) NotifyIconPlaced(key.first, key.second);
}

void QtShellTray::NotificationAreaChanged() {
    CheckIcons();
    CheckForNotificationArea();
}

bool QtShellTray::StatusNotifierHostPresent() {
    WatchStatusNotifierHost();
    return FHostPresent;
}

void QtShellTray::WatchStatusNotifierHost() {
    if (FHostWatched) return;
    FHostWatched = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // A panel that starts after the program announces its watcher by taking
    // the watcher's name, and a host by the watcher's signal; one that ends
    // leaves the name.
    FHostWatch = std::make_unique<QDBusServiceWatcher>(kWatcherService, bus, QDBusServiceWatcher::WatchForOwnerChange);
    QObject::connect(FHostWatch.get(), &QDBusServiceWatcher::serviceOwnerChanged, this,
                     [this](const QString&, const QString&, const QString& owner) {
                         StatusNotifierHostMayHaveChanged(!owner.isEmpty());
                     });
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"})
        bus.connect(kWatcherService, kWatcherPath, kWatcherService, signal, &FHostSignal, SLOT(start()));
    FHostPresent = AskForStatusNotifierHost(bus);
}

void QtShellTray::StatusNotifierHostMayHaveChanged(bool watcherThere) {
    const bool present = watcherThere && AskForStatusNotifierHost(QDBusConnection::sessionBus());
    if (present == FHostPresent) return;
    FHostPresent = present;
    NotificationAreaChanged();
}

void QtShellTray::Activated(const Key& key, QSystemTrayIcon::ActivationReason reason) {
    auto it = FIcons.find(key);
    if (it == FIcons.end()) return;
    Icon& icon = *it->second;
    const Qt::MouseButton button = TrayClickMapper::ButtonOf(reason);
    const bool down = button != Qt::NoButton && (FEnv.mouseButtons() & button);
    // A right click on an XEmbed icon is where the pointer is.
    if (reason == QSystemTrayIcon::Context && !icon.statusNotifierItem) gHostMenuPoint.reset();
    for (UINT message : TrayClickMapper::Map(reason, icon.statusNotifierItem))
        icon.held.emplace_back(down ? button : Qt::NoButton, message);
    DeliverReleasedClicks();
    bool holding = false;
    for (const auto& [k, i] : FIcons) holding = holding || !i->held.empty();
    if (holding && !FReleasePoll.isActive()) FReleasePoll.start();
}

void QtShellTray::DeliverReleasedClicks() {
    const Qt::MouseButtons down = FEnv.mouseButtons();
    std::vector<std::pair<Key, UINT>> ready;
    bool holding = false;
    for (auto& [key, icon] : FIcons) {
        // In order: a message waits behind an earlier one that still waits.
        while (!icon->held.empty() && !(down & icon->held.front().first)) {
            ready.emplace_back(key, icon->held.front().second);
            icon->held.pop_front();
        }
        holding = holding || !icon->held.empty();
    }
    if (!holding) FReleasePoll.stop();
    for (const auto& [key, message] : ready) {
        auto it = FIcons.find(key);
        if (it == FIcons.end() || !(it->second->data.uFlags & NIF_MESSAGE)) continue;
        PostMessageA(key.first, it->second->data.uCallbackMessage, key.second, static_cast<LPARAM>(message));
    }
}

namespace {

// In an XEmbed tray the icon is a window of the program's own, so Qt blocks
// its input (clicks, the tooltip, the menu) while a modal window is open. The
// shell's icon answers whatever window is modal: its clicks are messages to
// the program, which the modal loop passes on. Qt does not block a window
// that is a transient of the modal one, so the icon's window is made one as
// each modal window blocks it; the tray that embeds it takes no notice.
void KeepTrayIconUnblocked(QObject* blocked) {
    auto* window = qobject_cast<QWindow*>(blocked);
    QWindow* modal = QGuiApplication::modalWindow();
    if (!window || !modal || window == modal) return;
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys") && w->windowHandle() == window) {
            window->setTransientParent(modal);
            return;
        }
}

} // namespace

bool QtShellTray::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && FReleasePoll.isActive()) DeliverReleasedClicks();
    if (event->type() == QEvent::WindowBlocked) KeepTrayIconUnblocked(watched);
    // Qt takes an XEmbed icon's window down when the tray that embedded it
    // goes: that is the announcement of its end (looked at once the hide is
    // through; a hide of ours finds the tray still there).
    if (event->type() == QEvent::Hide && watched->inherits("QSystemTrayIconSys"))
        QMetaObject::invokeMethod(this, [this] { NotificationAreaChanged(); }, Qt::QueuedConnection);
    // The icons put off are made once the painting of the window is through
    // (its other widgets are painted in the same pass).
    if (event->type() == QEvent::Paint && FDeferring)
        QMetaObject::invokeMethod(this, [this] { ShowDeferredIcons(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

// ---- the kind of icon -------------------------------------------------------------------------

namespace {

bool AskForStatusNotifierHost(const QDBusConnection& bus) {
    // The question as Qt's platform theme asks it, on the same bus; a plain
    // call, since an introspecting interface object keeps what it learnt
    // for good. A watcher that the bus could start on demand is not started.
    if (!bus.isConnected()) return false;
    QDBusMessage get =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, "org.freedesktop.DBus.Properties", "Get");
    get << QString(kWatcherService) << QString("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    const QDBusMessage reply = bus.call(get);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

} // namespace

bool QtUsesStatusNotifierItems() {
    static const bool answer = [] {
        const bool items = AskForStatusNotifierHost(QDBusConnection::sessionBus());
        // Qt's own question, right after ours.
        QSystemTrayIcon::isSystemTrayAvailable();
        return items;
    }();
    return answer;
}

namespace {

// Qt's own test for an XEmbed tray (the owner of the manager selection of the
// X screen Qt works on), made where the screen is beyond doubt: an X server
// of one screen. Without X there is none; nullopt: it cannot tell.
std::optional<bool> XEmbedTrayOwned() {
#ifdef VEXTRELL_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || xcb_setup_roots_length(xcb_get_setup(c)) != 1) return std::nullopt;
    static const char kSelection[] = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof kSelection - 1, kSelection), nullptr);
    const xcb_atom_t selection = atom ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    if (selection == XCB_ATOM_NONE) return std::nullopt;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner && owner->owner != xcb_window_t{XCB_WINDOW_NONE};
    std::free(owner);
    return owned;
#else
    return false;
#endif
}

QPointer<QtShellTray>& Installed() {
    static QPointer<QtShellTray> installed;
    return installed;
}

} // namespace

bool QtTrayAvailable(const std::function<bool()>& statusNotifierHost) {
    static bool kindSettled = false;
    const std::optional<bool> xembed = XEmbedTrayOwned();
    if (!kindSettled && xembed == false && !statusNotifierHost()) return false;
    kindSettled = true;
    if (QtUsesStatusNotifierItems()) return statusNotifierHost();
    return xembed ? *xembed : QSystemTrayIcon::isSystemTrayAvailable();
}

// ---- installation ---------------------------------------------------------------------------

void InstallQtShellTray() {
    InstallQtCursorPos();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (!Installed()) Installed() = new QtShellTray(app);
    SetShellTrayBackend(Installed().data());
}

void DeferTrayIconsUntilFirstPaint(int capMs) {
    if (QtShellTray* tray = Installed().data()) tray->DeferIconsUntilFirstPaint(capMs);
}

void InstallQtCursorPos() {
    SetCursorPosSource([] {
        if (const std::optional<POINT> host = std::exchange(gHostMenuPoint, std::nullopt)) return *host;
        const QPoint p = QCursor::pos();
        return POINT{p.x(), p.y()};
    });
}

} // namespace win

#include "QtTray.moc"
