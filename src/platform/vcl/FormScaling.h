#pragma once
// Forms are designed at 96 pixels per inch and shown at the screen's font
// resolution, as the class library shows its Scaled forms: every length the
// design gives in pixels grows by Screen->PixelsPerInch / 96 (MulDiv), so
// that the controls grow with their text, whose point sizes Qt already turns
// into pixels at that resolution. At 96 nothing changes.
//
// And a form laid out right to left (Qt's layout direction: -reverse) is
// mirrored as the class library mirrors a form of BiDiMode right to left:
// its layouts mirror themselves, and each control it places by position
// stands at x' = parent width - x - width, kept there as the parent grows
// or shrinks. Text in such a form reads right to left too, so that a ">"
// (a character that mirrors) is drawn pointing left, from the list on the
// right to the list on the left.
//
// The design of a form is its controls with names (the .ui file's widgets,
// and those a constructor makes and names); the parts a Qt widget makes of
// itself have none, or names that begin with "qt_", and are left to it.

#include <QSize>

class QWidget;

namespace vcl {

// Screen->PixelsPerInch: the screen's logical resolution (win::ScreenLogPixels).
int ScreenPixelsPerInch();

// A length or size of a form's design at the screen's resolution.
int Scaled(int designed);
QSize Scaled(QSize designed);

// What the class library does to a form once it has read its design, before
// the form is first shown: scales the form's size and its size limits, and
// of each control of the design its place and size (a control a layout
// places: its size limits), its picture size, and a font given in pixels,
// from 96 pixels per inch to `pixelsPerInch` (by default the screen's); then
// mirrors the controls placed by position whenever the form lays out right
// to left. A form's place on the screen is the screen's and does not change.
// Call it once per form, after the constructor has made the controls of the
// design and before it sizes anything from the screen (stored sizes).
void ScaleForm(QWidget* form);
void ScaleForm(QWidget* form, int pixelsPerInch);

} // namespace vcl
