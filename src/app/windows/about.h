// The application class and its about window: title, author and copyright lines, the build
// stamp, the icon, and two lines that open the maker's web site and a mail to its support.
#pragma once

#include <QApplication>
#include <QDialog>

#include <string>

class QLabel;

// "Build %s, %s US Pacific" with the build date ("Mmm dd yyyy") and time.
std::string BuildStampText();

// The maker's addresses (settings of this build).
extern const char* const kMakerWebAddress;
extern const char* const kMakerSupportAddress;

class QZabout : public QDialog {
public:
    QZabout();
    bool TouchesText(QLabel* field, const QPoint& point) const;
    QLabel *m_title, *m_url, *m_email, *m_timestamp, *m_author, *m_copyright, *m_icon;
    // The address the last click handed to the URL-opening service.
    std::string m_lastOpened;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class QZapplication : public QApplication {
public:
    QZapplication(int& argc, char** argv);
    // Shows the about window (made once), placed in the upper middle of the screen.
    static void orderFrontStandardAboutPanel();
    static QZabout* aboutWindow();
};
