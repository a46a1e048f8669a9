#include "platform/vcl/FormPlacement.h"

#include "platform/vcl/Forms.h"
#include "platform/vcl/FormScaling.h"
#include "platform/vcl/QtDialogs.h"
#include "platform/win/ScreenDpi.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace vcl {

TFormPlacement::TFormPlacement(QWidget* form, TPosition position) : QObject(form), FForm(form), FPosition(position) {
    FForm->installEventFilter(this);
}

void TFormPlacement::SetOuterSize(QSize outer, TSizing sizing) {
    FSizing = sizing;
    // A stored size is the screen's pixels already; a design size grows with
    // the screen's resolution, and no more than the screen holds.
    FOuterSize = sizing == TSizing::Stored ? TrackingSize(FForm, outer, QSize())
                                           : win::FittedToScreen(FForm, Scaled(outer), QSize());
    FOuterSizePending = true;
    if (sizing == TSizing::Fixed)
        FForm->setFixedSize(FOuterSize);
    else
        FForm->resize(FOuterSize);
}

void TFormPlacement::ApplyOuterSize() {
    // The frame is known only once the window is on screen (on X11, once the
    // window manager has framed it); until then the outer size waits.
    const QSize frame = FForm->frameGeometry().size() - FForm->geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) return;
    FOuterSizePending = false;
    switch (FSizing) {
    case TSizing::Fixed:
        FForm->setFixedSize(FOuterSize - frame);
        break;
    case TSizing::Sizeable:
        FForm->resize(FOuterSize - frame);
        break;
    case TSizing::Stored:
        FForm->resize(TrackingSize(FForm, FOuterSize, frame) - frame);
        break;
    }
    Place();
}

void TFormPlacement::Place() {
    if (FPosition == TPosition::ScreenCentre) CentreOnScreen(FForm);
}

bool TFormPlacement::eventFilter(QObject* watched, QEvent* event) {
    if (watched != FForm) return false;
    switch (event->type()) {
    case QEvent::Show:
        if (!event->spontaneous()) {
            // A restore of the minimised program brings the window back as it was.
            const bool fromHidden = FHidden && !(Application && Application->Restoring());
            FHidden = false;
            if (fromHidden) {
                Place();
                if (OnShowFromHidden) OnShowFromHidden();
            }
        }
        if (FOuterSizePending && FForm->isVisible()) ApplyOuterSize();
        break;
    case QEvent::Hide:
        if (!event->spontaneous()) {
            FHidden = true;
            // The application hides its windows when it is minimised and shows
            // them again when it is restored; that hide is only known to be one
            // once the minimise has finished, so look once the loop turns.
            if (!FHideCheckQueued) {
                FHideCheckQueued = true;
                QTimer::singleShot(0, this, [this] {
                    FHideCheckQueued = false;
                    if (!FForm->isVisible() && Application && Application->Minimized()) FHidden = false;
                });
            }
        }
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        if (FOuterSizePending && FForm->isVisible()) ApplyOuterSize();
        break;
    default:
        break;
    }
    return false;
}

} // namespace vcl
