#pragma once
// Where a form stands and how large it is, for every form of the program: an
// outer size (frame included) applied once the window manager has framed the
// window, and, for a form that stands in the middle of the screen, that place
// at each showing from hidden.

#include <QObject>
#include <QSize>

#include <functional>

class QWidget;

namespace vcl {

class TFormPlacement : public QObject {
public:
    // Where the form goes when it is shown from hidden: where it was put
    // (a stored place, or its design position), or the middle of the screen
    // (CentreOnScreen, frame included), also once its outer size is applied.
    enum class TPosition { AsPlaced, ScreenCentre };
    // How the outer size is taken: a design size the user cannot change, a
    // design size the user can change (both at 96 pixels per inch, scaled to
    // the screen's resolution and fitted to the screen), or a stored size, in
    // the screen's pixels, which goes through TrackingSize (now without the
    // frame, and again with it once it is known).
    enum class TSizing { Fixed, Sizeable, Stored };

    TFormPlacement(QWidget* form, TPosition position);

    // The form takes `outer` as its outer size: at once as its own size (there
    // is no frame yet, and where there is none it is the outer size), then as
    // the size of its frame once the window manager has framed it.
    void SetOuterSize(QSize outer, TSizing sizing);
    // The outer size asked for, as the form has it until its frame is known.
    QSize OuterSize() const { return FOuterSize; }
    // Whether the outer size still waits for the form's frame.
    bool OuterSizePending() const { return FOuterSizePending; }

    // Runs inside each showing from hidden, before the window is first
    // painted. The application hiding and bringing back its windows around a
    // minimise is not such a showing: the window keeps its place and this
    // does not run.
    std::function<void()> OnShowFromHidden;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyOuterSize();
    void Place();

    QWidget* FForm;
    TPosition FPosition;
    TSizing FSizing = TSizing::Sizeable;
    QSize FOuterSize;
    bool FHidden = true;
    bool FOuterSizePending = false;
    bool FHideCheckQueued = false;
};

} // namespace vcl
