#include "platform/vcl/DeferredIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPaintDevice>
#include <QPixmap>
#include <QStyleOption>

#include <memory>

namespace vcl {

QIcon& DeferredIconEngine::Icon() {
    if (!FMade) {
        FIcon = FMake();
        FMade = true;
    }
    return FIcon;
}

// Drawn as Qt's own pixmap engine draws: the pixmap for the rectangle at the
// device's pixel ratio, drawn into the rectangle.
void DeferredIconEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) {
    const QPaintDevice* device = painter->device();
    const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
    painter->drawPixmap(rect, Icon().pixmap(rect.size(), ratio, mode, state));
}

QSize DeferredIconEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return Icon().actualSize(size, mode, state);
}

QPixmap DeferredIconEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) {
    return Icon().pixmap(size, 1.0, mode, state);
}

void DeferredIconEngine::addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) {
    Icon().addPixmap(pixmap, mode, state);
}

void DeferredIconEngine::addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) {
    Icon().addFile(fileName, size, mode, state);
}

QIconEngine* DeferredIconEngine::clone() const {
    auto* copy = new DeferredIconEngine(FMake);
    copy->FIcon = FIcon;
    copy->FMade = FMade;
    return copy;
}

QList<QSize> DeferredIconEngine::availableSizes(QIcon::Mode mode, QIcon::State state) {
    return Icon().availableSizes(mode, state);
}

QString DeferredIconEngine::iconName() { return Icon().name(); }

bool DeferredIconEngine::isNull() { return Icon().isNull(); }

QIcon DeferredIconStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                                      const QWidget* widget) const {
    if (standardIcon != SP_ToolBarHorizontalExtensionButton && standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // What the style needs to choose the glyph, kept for when it is made: the
    // option (its direction) and the widget while it lives.
    std::shared_ptr<const QStyleOption> kept(option ? new QStyleOption(*option) : nullptr);
    const QPointer<const QWidget> asker(widget);
    const QPointer<const DeferredIconStyle> style(this);
    return QIcon(new DeferredIconEngine([style, standardIcon, kept, asker] {
        return style ? style->QProxyStyle::standardIcon(standardIcon, kept.get(), asker.data()) : QIcon();
    }));
}

void DeferStandardIcons() {
    if (!qApp->styleSheet().isEmpty()) return;
    if (dynamic_cast<DeferredIconStyle*>(QApplication::style())) return;
    // The wrapper takes the style over; the application then owns the wrapper.
    QApplication::setStyle(new DeferredIconStyle(QApplication::style()));
}

} // namespace vcl
