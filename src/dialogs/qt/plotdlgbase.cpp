/*
 * Holds the helpers and the sheet base that the plot dialogs build on. Text passes between Latin-1
 * strings and Qt fields through OmegaText and FromOmega, which swap "ohm" and the Omega sign.
 * PlotSheet adds a message sheet, built at first need and then reused, and moves the pointer to OK
 * when shown.
 */
#include "dialogs/qt/plotdlgbase.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>

#include "platform/alerts.h"
#include "settings/userdefaults.h"

namespace {

const QChar kOmega(0x03A9);

}  // namespace

QString OmegaText(const char* text) {
    QString s = QString::fromLatin1(text ? text : "");
    s.replace(QRegularExpression("ohm", QRegularExpression::CaseInsensitiveOption), QString(kOmega));
    return s;
}

void OmegaWriteString(QLineEdit* field, const char* text) { field->setText(OmegaText(text)); }

std::string FromOmega(const QString& text) {
    QString s = text;
    // The sign has no Latin-1 code, so it must be replaced before the conversion. Case is not
    // kept: "5ohm" comes back as "5Ohm".
    s.replace(kOmega, "Ohm");
    return s.toLatin1().toStdString();
}

std::string FieldText(const QLineEdit* field) { return FromOmega(field->text()); }

bool ContainsOhm(const QString& text) { return text.contains("ohm", Qt::CaseInsensitive); }

void ShowOmegaWhileTyping(QLineEdit* field) {
    if (!ContainsOhm(field->text())) return;
    const int at = field->cursorPosition();
    const int before = int(field->text().size());
    OmegaWriteString(field, FromOmega(field->text()).c_str());
    // Each replaced "ohm" shortens the text by two, and the cursor moves back by the total: at 4
    // in "5ohm" it lands at 2, just after the sign.
    field->setCursorPosition(std::max(0, at - (before - int(field->text().size()))));
}

void FillColorPopUp(QComboBox* popup, int from, int first, int count) {
    while (popup->count() < from + count) popup->addItem("");
    for (int i = 0; i < count; i++) {
        // Clamped so that a range running past the table repeats its last colour instead of
        // reading beyond it.
        const int entry = std::min(first + i, kNcolors - 1);
        const uint32_t w = Color[entry];
        QPixmap swatch(96, 12);
        swatch.fill(QColor(int(w & 0xFF), int((w >> 8) & 0xFF), int((w >> 16) & 0xFF)));
        popup->setItemIcon(from + i, QIcon(swatch));
        popup->setItemText(from + i, "");
    }
    popup->setIconSize(QSize(96, 12));
}

QPushButton* AddSheetButton(QBoxLayout* row, const char* title, std::function<void()> action) {
    auto* b = new QPushButton(title);
    // Otherwise Return in a field of the dialog could press this button.
    b->setAutoDefault(false);
    QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
    row->addWidget(b);
    return b;
}

PlotSheet::PlotSheet(QWidget* owner, const char* name) : Sheet(owner) { setObjectName(name); }

void PlotSheet::DismissibleAlert(const std::string& msg) {
    m_alertMsg = msg;
    if (AlertsHooked()) {
        NoteAlert(msg);
        return;
    }
    if (!m_theDismissibleAlert) {
        m_theDismissibleAlert = new KeyDismissedSheet(this);
        m_theDismissibleAlert->setObjectName("DismissibleAlert");
        auto* layout = new QVBoxLayout(m_theDismissibleAlert);
        m_alertText = new QLabel;
        m_alertText->setWordWrap(true);
        layout->addWidget(m_alertText);
        auto* row = new QHBoxLayout;
        row->addStretch();
        AddSheetButton(row, "OK", [s = m_theDismissibleAlert] { s->endSheet(1); });
        layout->addLayout(row);
    }
    m_alertText->setText(QString::fromLatin1(msg.c_str()));
    m_theDismissibleAlert->runSheet(nullptr);
}

void PlotSheet::showEvent(QShowEvent* event) {
    Sheet::showEvent(event);
    // Once per opening the pointer goes to the centre of OK.
    if (m_mouseAutoPositioned || !m_OKbutton) return;
    // Marked before the visibility test, so a hidden OK button also uses up the one move.
    m_mouseAutoPositioned = true;
    if (m_OKbutton->isVisible()) QCursor::setPos(m_OKbutton->mapToGlobal(m_OKbutton->rect().center()));
}
