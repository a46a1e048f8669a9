#pragma once
// Qt's menu bar asks the style for its overflow button's glyph when it is
// made, and the style reads that glyph from PNG files: the first image read
// loads and asks every image-format plugin installed (Qt tries them before
// its own PNG decoder), at start, for a button that shows only when the menu
// bar is too narrow for its menus. The application's style is wrapped so
// that such glyphs are the style's own, read when first drawn or measured.

#include <QIcon>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>

#include <functional>

namespace vcl {

// An icon made on its first use: every question put to it is answered by the
// icon `make` gives then.
class DeferredIconEngine final : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make) : FMake(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void addPixmap(const QPixmap& pixmap, QIcon::Mode mode, QIcon::State state) override;
    void addFile(const QString& fileName, const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QString key() const override { return QStringLiteral("vcl::DeferredIconEngine"); }
    QIconEngine* clone() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString iconName() override;
    bool isNull() override;

private:
    QIcon& Icon();
    std::function<QIcon()> FMake;
    QIcon FIcon;
    bool FMade = false;
};

// The application's style, its menu bars' and tool bars' overflow glyphs
// deferred (DeferredIconEngine). Everything else is the wrapped style's.
class DeferredIconStyle final : public QProxyStyle {
public:
    explicit DeferredIconStyle(QStyle* style) : QProxyStyle(style) {}
    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
};

// Wraps the application's style in a DeferredIconStyle; before any widget is
// made. An application style sheet keeps the style as it is.
void DeferStandardIcons();

} // namespace vcl
