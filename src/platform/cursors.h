// Cursors and interface utilities: the custom mouse cursors, images from the installation's
// resources for buttons and menu items, colours from 0x00BBGGRR words, moving the pointer, and
// interface text converted to the program's 8-bit text.
#pragma once

#include "documents/uitext.h"
#include "foundation/dstring.h"

#include <QColor>
#include <QCursor>
#include <QString>

#include <cstdint>
#include <memory>
#include <string>

class QAbstractButton;
class QAction;

// The cursor of the table entry: size < 0 releases it (the arrow is returned); a missing image
// (neither a file in the resources nor one of our drawings) gives the arrow and is looked for
// again next time; size > 0 makes the image size × size
// points; size 0 keeps the current size, so repeated calls return the same cursor.
QCursor CustomCursor(CursorId id, int size);
// The cursor functions of the table.
#define CORVENA_CURSOR(name) \
    inline QCursor name(int size) { return CustomCursor(k##name, size); }
CORVENA_CURSOR(ManiculeCursor)
CORVENA_CURSOR(IBeamCursor)
CORVENA_CURSOR(IBeamCursor2)
CORVENA_CURSOR(LeftAxisCursor)
CORVENA_CURSOR(RightAxisCursor)
CORVENA_CURSOR(HorzAxisCursor)
CORVENA_CURSOR(MagnifyCursor)
CORVENA_CURSOR(PencilCursor)
CORVENA_CURSOR(PencilCursorRectangle)
CORVENA_CURSOR(PencilCursorCircle)
CORVENA_CURSOR(PencilCursorArc)
CORVENA_CURSOR(XprobeCursor)
CORVENA_CURSOR(PassiveReferenceCursor)
CORVENA_CURSOR(ActiveReferenceCursor)
CORVENA_CURSOR(ThermometerCursor)
CORVENA_CURSOR(CurrentLeftCursor)
CORVENA_CURSOR(CurrentRightCursor)
CORVENA_CURSOR(CurrentUpCursor)
CORVENA_CURSOR(CurrentDownCursor)
CORVENA_CURSOR(CurrentCursor)
CORVENA_CURSOR(CurrentPinCursor)
CORVENA_CURSOR(ScissorsCursor)
CORVENA_CURSOR(YellowScissorsCursor)
#undef CORVENA_CURSOR
// True when the cursor of the entry was made from its image (not the arrow).
bool CustomCursorLoaded(CursorId id);
// Releases the cursor it points to (when any) and clears it; the arrow cursor.
QCursor AbortCursor(std::unique_ptr<QCursor>* cursor);
// The process-wide cursor size the views pass (0: the images' own size).
extern int CursorSize;

// The full path of a file in the installation's resources (m_TopDir + "/resources/"), or ""
// when there is none.
std::string ResourceFile(const char* name);
// The button shows the resource image (image only) and gets the tool tip; a missing image
// leaves the tool tip as the button's text.
void SetButtonImage(QAbstractButton* button, const char* resource, const char* toolTip);
// The item's image becomes the resource image; nothing for a null item.
void SetMenuItemOffStateImage(QAction* item, const char* resource);

// A colour with alpha 1 from a 0x00BBGGRR word.
QColor NSColorRGB(uint32_t word);

// The height of the first screen whose frame holds the point (edges included); 1200, or the
// point's y when smaller, when none does.
double ScreenHeight(double x, double y);
// Moves the pointer to a point in bottom-left screen coordinates; negative ones do nothing.
void WarpMouseCursorPosition(double x, double y);

// Interface text to 8-bit text (see ConvertUtf16ToDString).
void ConvertNSSringToDString(const QString& text, DString* out);
std::string ToProgramText(const QString& text);
