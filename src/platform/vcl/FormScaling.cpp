#include "platform/vcl/FormScaling.h"

#include "platform/win/ScreenDpi.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

namespace vcl {

namespace {

bool IsDesigned(const QWidget* w) {
    const QString name = w->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// The form's controls of the design, each before those it holds. A window
// among them (a menu) is a form's component, not one of its controls.
void CollectDesigned(QWidget* parent, std::vector<QWidget*>& controls) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        if (IsDesigned(w)) controls.push_back(w);
        CollectDesigned(w, controls);
    }
}

bool LayoutHolds(const QLayout* layout, const QWidget* w) {
    if (layout->menuBar() == w) return true;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (!item) continue;
        if (item->widget() == w) return true;
        if (const QLayout* inner = item->layout(); inner && LayoutHolds(inner, w)) return true;
    }
    return false;
}

// A control that stands where the design put it, not where a layout puts it.
bool PlacedByPosition(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    return parent && !(parent->layout() && LayoutHolds(parent->layout(), w));
}

class Scale {
public:
    Scale(int m, int d) : FM(m), FD(d) {}
    int operator()(int v) const { return win::MulDiv(v, FM, FD); }
    QSize operator()(QSize s) const { return QSize((*this)(s.width()), (*this)(s.height())); }
    // As the class library scales a control: its left and top edges, and its
    // right and bottom edges, so that controls that touch go on touching.
    QRect operator()(const QRect& r) const {
        const int left = (*this)(r.x()), top = (*this)(r.y());
        return QRect(left, top, (*this)(r.x() + r.width()) - left, (*this)(r.y() + r.height()) - top);
    }
    int Limit(int v) const { return v >= QWIDGETSIZE_MAX ? v : std::min((*this)(v), QWIDGETSIZE_MAX); }
    bool Grows() const { return FM >= FD; }

private:
    int FM, FD;
};

void ScaleLimits(QWidget* w, const Scale& scale) {
    const QSize min = w->minimumSize(), max = w->maximumSize();
    const QSize newMin(scale.Limit(min.width()), scale.Limit(min.height()));
    const QSize newMax(scale.Limit(max.width()), scale.Limit(max.height()));
    // Neither limit may pass the other on the way.
    if (scale.Grows()) {
        if (newMax != max) w->setMaximumSize(newMax);
        if (newMin != min) w->setMinimumSize(newMin);
    } else {
        if (newMin != min) w->setMinimumSize(newMin);
        if (newMax != max) w->setMaximumSize(newMax);
    }
}

void ScalePixelFont(QWidget* w, const Scale& scale) {
    if (!w->testAttribute(Qt::WA_SetFont) || w->font().pixelSize() <= 0) return;
    QFont font = w->font();
    font.setPixelSize(std::max(1, scale(font.pixelSize())));
    w->setFont(font);
}

// Keeps the controls placed by position mirrored while their parent lays out
// right to left: on every change of the parent's width or direction, each
// stands at the parent's width less its designed left edge and its width.
class TMirroredControls : public QObject {
public:
    explicit TMirroredControls(QWidget* form) : QObject(form) {}

    void Add(QWidget* control) {
        QWidget* parent = control->parentWidget();
        std::vector<Placed>& placed = FPlaced[parent];
        if (placed.empty()) parent->installEventFilter(this);
        placed.push_back({control, control->x()});
    }

    void PlaceAll() {
        for (auto& [parent, placed] : FPlaced) Place(parent, placed);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange) {
            const auto at = FPlaced.find(static_cast<QWidget*>(watched));
            if (at != FPlaced.end()) Place(at->first, at->second);
        }
        return false;
    }

private:
    struct Placed {
        QPointer<QWidget> control;
        int left; // as designed, left to right
    };

    static void Place(const QWidget* parent, const std::vector<Placed>& placed) {
        const bool mirrored = parent->layoutDirection() == Qt::RightToLeft;
        for (const Placed& p : placed) {
            if (!p.control) continue;
            const int x = mirrored ? parent->width() - p.left - p.control->width() : p.left;
            if (p.control->x() != x) p.control->move(x, p.control->y());
        }
    }

    std::map<const QWidget*, std::vector<Placed>> FPlaced;
};

} // namespace

int ScreenPixelsPerInch() { return win::ScreenLogPixels(); }

int Scaled(int designed) { return win::ScaledToScreen(designed); }

QSize Scaled(QSize designed) { return win::ScaledToScreen(designed); }

void ScaleForm(QWidget* form) { ScaleForm(form, ScreenPixelsPerInch()); }

void ScaleForm(QWidget* form, int pixelsPerInch) {
    if (!form) return;
    std::vector<QWidget*> controls;
    CollectDesigned(form, controls);
    if (pixelsPerInch > 0 && pixelsPerInch != win::kDesignLogPixels) {
        const Scale scale(pixelsPerInch, win::kDesignLogPixels);
        const QSize size = form->size();
        ScaleLimits(form, scale);
        form->resize(scale(size));
        ScalePixelFont(form, scale);
        for (QWidget* control : controls) {
            const QRect designed = control->geometry();
            ScaleLimits(control, scale);
            if (PlacedByPosition(control)) control->setGeometry(scale(designed));
            if (auto* speedButton = qobject_cast<QToolButton*>(control))
                speedButton->setIconSize(scale(speedButton->iconSize()));
            ScalePixelFont(control, scale);
        }
    }
    TMirroredControls* mirrored = nullptr;
    for (QWidget* control : controls) {
        if (!PlacedByPosition(control)) continue;
        if (!mirrored) mirrored = new TMirroredControls(form);
        mirrored->Add(control);
    }
    if (mirrored) mirrored->PlaceAll();
}

} // namespace vcl
