/*
 * Builds one about dialog on first request and keeps it, hidden or shown, behind a file-level
 * pointer. The constructor stacks centred labels that ignore the mouse, so the dialog itself
 * receives moves and presses and asks TouchesText which label's text lies under the pointer. A
 * move picks the cursor shape, while a press on the web or mail line builds a URL and hands it to
 * the desktop. Return or Escape hides the dialog, and the next request sizes, places and raises
 * the same object.
 */
#include "app/windows/about.h"

#include "platform/cursors.h"
#include "platform/images.h"
#include "platform/document.h"

#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdio>

const char* const kMakerWebAddress = "https://corvena.example.org/";
const char* const kMakerSupportAddress = "support@corvena.example.org";

namespace {
QZabout* TheAbout = nullptr;
}

std::string BuildStampText() {
    char text[96];
    // The size argument bounds the write, so longer text would be cut to 95 characters plus the
    // terminator.
    snprintf(text, sizeof text, "Build %s, %s US Pacific", __DATE__, __TIME__);
    return text;
}

QZabout::QZabout() {
    setObjectName("QZabout");
    setWindowTitle("About Corvena");
    auto* layout = new QVBoxLayout(this);
    auto label = [&](const QString& text) {
        auto* l = new QLabel(text);
        l->setAlignment(Qt::AlignCenter);
        l->setMouseTracking(true);
        // Mouse events pass through the label to the dialog, whose handlers need positions in the
        // dialog's own coordinates to compare with each label's geometry.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(l);
        return l;
    };
    m_icon = label("");
    QPixmap icon = ResourcePixmap("QZ.icns", 96);
    if (!icon.isNull()) m_icon->setPixmap(icon.scaled(96, 96, Qt::KeepAspectRatio));
    m_title = label("<b>Corvena</b>");
    QFont big = m_title->font();
    big.setPointSize(big.pointSize() + 6);
    m_title->setFont(big);
    m_author = label("Schematic capture and circuit simulation");
    m_timestamp = label(QString::fromLatin1(BuildStampText().c_str()));
    m_url = label(QString::fromLatin1(kMakerWebAddress));
    m_email = label(QString::fromLatin1(kMakerSupportAddress));
    for (QLabel* l : {m_url, m_email}) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 200));
        l->setPalette(p);
    }
    m_copyright = label(QString::fromLatin1("Copyright \xA9 the Corvena developers"));
    m_url->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setMinimumWidth(380);
}

// A label can be wider than its text, so the hit range is the measured text width around the
// label's centre. With centre 190 and width 100, x from 140 to 240 counts as a hit.
bool QZabout::TouchesText(QLabel* field, const QPoint& point) const {
    QRect frame = field->geometry();
    if (!frame.contains(point)) return false;
    double width = QFontMetricsF(field->font()).horizontalAdvance(field->text());
    double centre = frame.center().x();
    return point.x() >= centre - width / 2 && point.x() <= centre + width / 2;
}

void QZabout::mouseMoveEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    if (TouchesText(m_url, p) || TouchesText(m_email, p))
        setCursor(Qt::PointingHandCursor);
    else if (TouchesText(m_timestamp, p) || TouchesText(m_author, p) || TouchesText(m_title, p) ||
             TouchesText(m_copyright, p))
        setCursor(Qt::IBeamCursor);
    else
        setCursor(Qt::ArrowCursor);
}

void QZabout::mousePressEvent(QMouseEvent* event) {
    QPoint p = event->position().toPoint();
    QUrl url;
    if (TouchesText(m_url, p)) {
        url = QUrl(QString::fromLatin1(kMakerWebAddress));
    } else if (TouchesText(m_email, p)) {
        url = QUrl(QString("mailto:") + kMakerSupportAddress);
        QString subject = QString("Mac OS ") + QString::fromLatin1(BuildStampText().c_str());
        url.setQuery("subject=" + QString::fromLatin1(QUrl::toPercentEncoding(subject)));
    } else {
        return;
    }
    // One address, handed to the desktop's URL service; no shell is involved.
    m_lastOpened = url.toString().toStdString();
    // With the variable set to something non-empty, a click still records its address in
    // m_lastOpened but opens nothing.
    if (qEnvironmentVariableIsEmpty("CORVENA_NO_BROWSER")) QDesktopServices::openUrl(url);
}

void QZabout::keyPressEvent(QKeyEvent* event) {
    if (event->text().size() == 1 && (event->text()[0] == QChar(13) || event->text()[0] == QChar(27)))
        hide();
}

QZapplication::QZapplication(int& argc, char** argv) : QApplication(argc, argv) {}

QZabout* QZapplication::aboutWindow() { return TheAbout; }

void QZapplication::orderFrontStandardAboutPanel() {
    if (!TheAbout) TheAbout = new QZabout;  // kept for the life of the process
    // The size must be settled first, since the placement below reads width and height.
    TheAbout->adjustSize();
    int w, h;
    ScreenSize(&w, &h);
    if (w > 0 && h > 0) {
        int x = int((w - TheAbout->width()) * 0.5);
        // Leaves 30% of the free height above the window: with h 1000 and a height of 300, y is
        // 1000 - 300 - 490 = 210.
        int y = int(h - TheAbout->height() - (h - TheAbout->height()) * 0.7);
        TheAbout->move(x, y);
    }
    TheAbout->show();
    TheAbout->raise();
    TheAbout->activateWindow();
}
