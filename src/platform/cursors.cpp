/*
 * Makes the custom cursors from resource images and provides small helpers for icons, colours,
 * pointer moves and text conversion. Each cursor entry keeps its image and the finished cursor
 * apart for the life of the process: the image is loaded on first need, and the cursor is rebuilt
 * only after the image has changed size. The other functions keep no state and pass their work on
 * to the resource, colour and text routines.
 */
#include "platform/cursors.h"

#include "platform/images.h"

#include "settings/folders.h"

#include <QAbstractButton>
#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QScreen>

#include <optional>
#include <sys/stat.h>

int CursorSize = 0;

namespace {

struct CursorState {
    std::optional<QPixmap> image;
    std::optional<QCursor> cursor;
};

// The id indexes the array unchecked, so it must be from 0 to kCursorCount - 1.
CursorState& State(CursorId id) {
    static CursorState states[kCursorCount];
    return states[id];
}

}  // namespace

std::string ResourceFile(const char* name) {
    if (!name || !*name || !m_TopDir[0]) return "";
    std::string path = std::string(m_TopDir) + "/resources/" + name;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? path : "";
}

QCursor CustomCursor(CursorId id, int size) {
    CursorState& s = State(id);
    // Dropping the image as well makes the next call load it afresh, at its own size.
    if (size < 0) {
        s.image.reset();
        s.cursor.reset();
        return QCursor(Qt::ArrowCursor);
    }
    if (!s.image) {
        QPixmap image = ResourcePixmap(CursorTable(id).image);
        if (image.isNull()) {
            s.cursor.reset();
            return QCursor(Qt::ArrowCursor);
        }
        s.image = image;
    }
    if (size > 0) {
        // The scaled image replaces the kept one, so a later call with size 0 still gives this
        // size. The old cursor has the old size and must go.
        s.image = s.image->scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        s.cursor.reset();
    }
    if (!s.cursor) {
        double x, y;
        // The hot spot is worked out from the current image size, so it follows the scaling.
        // Fractions are cut off: 7.9 becomes 7.
        CursorHotSpot(id, s.image->width(), s.image->height(), &x, &y);
        s.cursor = QCursor(*s.image, int(x), int(y));
    }
    return *s.cursor;
}

bool CustomCursorLoaded(CursorId id) { return State(id).cursor.has_value(); }

QCursor AbortCursor(std::unique_ptr<QCursor>* cursor) {
    if (cursor) cursor->reset();
    return QCursor(Qt::ArrowCursor);
}

void SetButtonImage(QAbstractButton* button, const char* resource, const char* toolTip) {
    if (!button) return;
    QPixmap image = ResourcePixmap(resource);
    if (!image.isNull()) {
        button->setIcon(QIcon(image));
        button->setIconSize(image.size());
        button->setText(QString());
    } else if (toolTip) {
        button->setText(QString::fromLatin1(toolTip));
    }
    if (toolTip) button->setToolTip(QString::fromLatin1(toolTip));
}

void SetMenuItemOffStateImage(QAction* item, const char* resource) {
    if (!item) return;
    QPixmap image = ResourcePixmap(resource);
    if (!image.isNull()) item->setIcon(QIcon(image));
}

QColor NSColorRGB(uint32_t word) {
    RGBColour c = ColourFromWord(word);
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), 1.0f);
}

double ScreenHeight(double x, double y) {
    for (QScreen* screen : QGuiApplication::screens()) {
        QRect g = screen->geometry();
        // Uses left + width because QRect::right() is one less: on a screen 1920 wide at 0, x =
        // 1920 still counts. On an edge shared by two screens, the first in the list wins.
        if (x >= g.left() && x <= g.left() + g.width() && y >= g.top() &&
            y <= g.top() + g.height())
            return g.height();
    }
    return y < 1200 ? y : 1200;
}

void WarpMouseCursorPosition(double x, double y) {
    double tx, ty;
    if (WarpTarget(x, y, ScreenHeight(x, y), &tx, &ty)) QCursor::setPos(int(tx), int(ty));
}

void ConvertNSSringToDString(const QString& text, DString* out) {
    // The length is in UTF-16 units, not characters; a character beyond U+FFFF counts as two.
    ConvertUtf16ToDString(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()),
                          out);
}

std::string ToProgramText(const QString& text) {
    DString d;
    ConvertNSSringToDString(text, &d);
    return d.str();
}
