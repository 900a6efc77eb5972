// Pictures of the windows for a person to look at: the start-up window, a netlist document, the
// waveform window and the log document of its run, the waveform viewer on the viewer's test
// data files (viewer-*.png), the waveform window with its menu bar on the panes of a plot
// settings file it saved (viewer-window-plt.png), its cursors (viewer-cursors-*.png), FFT
// dialogs (viewer-fft-*.png) and other dialogs (viewer-dialog-*.png), the schematic view on each
// schematic shipped beside the netlist, the schematic editor at work (schematic-edit-*.png),
// a sheet's run whose live plotting cannot start (schematic-live-refused.png), a block's pin
// currents under its symbol's pin names (viewer-block-pins.png), the symbol window's editing
// sheets (symbol-*.png),
// taken from the X server (run under Xvfb by
// scripts/screenshots.sh). Exits 1 when a picture is blank (every pixel one colour) or a
// window does not come up.
//   corvena_screenshots <output folder> <netlist>
#include "app/simserver.h"
#include "app/startup.h"
#include "app/windows/about.h"
#include "app/windows/ascdocument.h"
#include "app/windows/ascview.h"
#include "app/windows/asydocument.h"
#include "app/windows/cirdocument.h"
#include "app/windows/logdocument.h"
#include "app/windows/program.h"
#include "app/windows/rawdocument.h"
#include "app/windows/sheets.h"
#include "dialogs/qt/annoteditors.h"
#include "dialogs/qt/axisdialogs.h"
#include "dialogs/qt/browser.h"
#include "dialogs/qt/compeditors.h"
#include "dialogs/qt/cursorreadout.h"
#include "dialogs/qt/exportdialog.h"
#include "dialogs/qt/eyediagramdialog.h"
#include "dialogs/qt/fftdialogs.h"
#include "dialogs/qt/palette.h"
#include "dialogs/qt/plotexpreditor.h"
#include "dialogs/qt/plotmenu.h"
#include "dialogs/qt/settingspanel.h"
#include "dialogs/qt/stepseldialog.h"
#include "dialogs/qt/tracedialog.h"
#include "dialogs/qt/traceintegration.h"
#include "dialogs/traceintegral.h"
#include "editors/qt/linestyle.h"
#include "editors/qt/pineditor.h"
#include "editors/qt/schematicview.h"
#include "editors/qt/schsheets.h"
#include "editors/qt/symbolview.h"
#include "editors/qt/symsheets.h"
#include "editors/schhittest.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "platform/images.h"
#include "platform/sheet.h"
#include "schematic/ascfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "settings/folders.h"
#include "viewer/annot.h"
#include "viewer/cursor.h"
#include "viewer/qt/plotwidget.h"
#include "viewer/rawview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

void Serve(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

bool Until(const std::function<bool()>& condition, int ms) {
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms) return false;
        Serve(10);
    }
    return true;
}

// Grabs the window's frame from the screen and saves it; false when it is blank.
bool Shoot(QWidget* window, const fs::path& file) {
    window->raise();
    window->activateWindow();
    Serve(400);
    QImage image = window->screen()->grabWindow(window->winId()).toImage();
    if (image.isNull() || image.width() < 10 || image.height() < 10) {
        fprintf(stderr, "screenshots: no picture of %s\n", file.c_str());
        return false;
    }
    image.save(QString::fromLocal8Bit(file.c_str()));
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
            if (image.pixel(x, y) != first) {
                printf("%s (%dx%d)\n", file.c_str(), image.width(), image.height());
                return true;
            }
    fprintf(stderr, "screenshots: %s is blank (one colour)\n", file.c_str());
    return false;
}

// The window's picture below a band that shows its title as the window system is given it
// (with the unsaved-changes mark when there is one); false when the window is blank.
bool ShootWithTitle(QWidget* window, const fs::path& file) {
    const fs::path plain = file.parent_path() / ("untitled-" + file.filename().string());
    if (!Shoot(window, plain)) return false;
    const QImage body(QString::fromLocal8Bit(plain.c_str()));
    fs::remove(plain);
    const int band = 28;
    QImage image(body.width(), body.height() + band, QImage::Format_RGB32);
    image.fill(QColor(222, 222, 222));
    QPainter p(&image);
    p.drawImage(0, band, body);
    QFont font = p.font();
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, body.width(), band), Qt::AlignCenter, window->windowHandle()->title());
    p.end();
    image.save(QString::fromLocal8Bit(file.c_str()));
    printf("%s (%dx%d)\n", file.c_str(), image.width(), image.height());
    return true;
}

// A new waveform window asks what to plot: the first variable is added through its dialog.
// The trace typed into the add-trace dialog that a new window opens by itself (the data file's
// first trace when none is named).
void PlotFirstTraceThroughTheDialog(Document* doc, const char* trace = nullptr) {
    auto* raw = dynamic_cast<RAWdocument*>(doc);
    if (!raw || !Until([&] { return raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning(); }, 3000))
        return;
    AddTrace* add = raw->m_dialogs->m_theAddTrace;
    if (const char* first = trace ? trace : raw->m_doc.FirstTraceName()) add->m_expressions->setText(first);
    add->OnOK();
}

// The item of a menu of the window's menu bar, or null.
QAction* MenuItem(QWidget* window, const QString& menu, const QString& item) {
    auto* bar = window->findChild<QMenuBar*>();
    if (!bar) return nullptr;
    for (QAction* m : bar->actions())
        if (m->text().remove('&') == menu && m->menu())
            for (QAction* a : m->menu()->actions())
                if (a->text() == item) return a;
    return nullptr;
}

// The viewer's dialogs (viewer-dialog-*.png), each over the waveform window it belongs to.
bool ShootViewerDialogs(const fs::path& plots, const fs::path& out) {
    bool ok = true;
    std::string error;
    auto open = [&](const char* name) -> RAWdocument* {
        const std::string path = (plots / (std::string(name) + ".raw")).string();
        auto* raw = dynamic_cast<RAWdocument*>(OpenDocument(path, "RAWdocument", false, &error));
        if (!raw) {
            fprintf(stderr, "screenshots: cannot open %s: %s\n", path.c_str(), error.c_str());
            return nullptr;
        }
        raw->window()->move(120, 120);
        return raw;
    };
    // The FFT dialogs are viewer-fft-*.png, the others viewer-dialog-*.png.
    auto shoot = [&](Sheet* sheet, const char* name) {
        const std::string n = name;
        const std::string file = n == "fft"          ? "viewer-fft-dialog.png"
                                 : n == "inversefft" ? "viewer-fft-inverse.png"
                                                     : "viewer-dialog-" + n + ".png";
        ok = Shoot(sheet, out / file) && ok;
        sheet->endSheet(0);
    };
    if (RAWdocument* raw = open("eye")) {
        PlotDialogs& d = *raw->m_dialogs;
        Until([&] { return d.m_theAddTrace && d.m_theAddTrace->isRunning(); }, 3000);
        if (raw->m_dialogs->m_theAddTrace && raw->m_dialogs->m_theAddTrace->isRunning()) {
            raw->m_dialogs->m_theAddTrace->m_expressions->setText("V(out)");
            ok = Shoot(d.m_theAddTrace, out / "viewer-dialog-addtrace.png") && ok;
        }
        if (d.m_theAddTrace && d.m_theAddTrace->isRunning()) d.m_theAddTrace->OnOK();
        sPane* pane = raw->m_doc.m_view.Pane(0);
        d.OpenHorizontal(pane);
        shoot(d.m_theHorizontalPlotLimits, "horizontal");
        d.OpenHorizontal(pane);
        d.m_theHorizontalPlotLimits->OnEyeDiagram();
        shoot(d.m_theHorizontalPlotLimits->m_theEyeDiagram, "eyediagram");
        d.m_theHorizontalPlotLimits->endSheet(0);
        d.OpenVertical(pane, 0);
        shoot(d.m_theVerticalPlotLimits, "vertical");
        d.OpenExpressionEditor(pane, 0, "V(out)", 0);
        shoot(d.m_thePlotExpressionEditor, "expression");
        sAnnoText text;
        text.text = strdup("A note");
        text.justify = 16;
        text.color = 5;
        AppendAnnotation(pane, text);
        d.OpenAnnotation(pane, 5, 0);
        shoot(d.m_theAnnoTextEditor, "annotext");
        sAnnoShape arrow;
        arrow.color = 4;
        AppendAnnotation(pane, AnnoKind::Arrow, arrow);
        d.OpenAnnotation(pane, 2, 0);
        shoot(d.m_theAnnoGraphicEditor, "annographic");
        d.OnFFT();
        shoot(d.m_theSelectDFFT, "fft");
        d.OnExport();
        shoot(d.m_theDataExportTool, "export");
        IntegrationResult r;
        r.kind = IntegrationResult::Waveform;
        r.title = "V(out)", r.start = "0s", r.end = "16ns", r.ave = "499.87mV", r.rms = "611.2mV";
        d.ShowIntegration(r);
        shoot(d.m_theWaveformIntegrationDisplay, "integration");
        raw->close();
    }
    if (RAWdocument* raw = open("lowpass")) {
        PlotFirstTraceThroughTheDialog(raw);
        PlotDialogs& d = *raw->m_dialogs;
        sPane* pane = raw->m_doc.m_view.Pane(0);
        d.OpenLeftCplx(pane);
        shoot(d.m_theLeftCplxPlotLimits, "leftcomplex");
        d.OpenRightCplx(pane);
        shoot(d.m_theRightCplxPlotLimits, "rightcomplex");
        d.OnFFT();
        shoot(d.m_theSelectCplxDFFT, "inversefft");
        // The complex readout of two cursors on the low pass's output, two decades apart.
        raw->window()->show();
        raw->m_plot->repaint();
        raw->m_doc.m_view.Xprobe("V(out)");
        const int vout = pane->m_Ntraces - 1;
        ChangeCursorActivation(pane, 0, vout);
        ChangeCursorActivation(pane, 1, vout);
        pane->m_cursors[0].m_ordinate = 100;
        pane->m_cursors[1].m_ordinate = 10e3;
        raw->m_plot->Redraw();
        raw->m_plot->repaint();
        if (raw->m_doc.m_view.m_cursorReadout) raw->m_doc.m_view.m_cursorReadout();
        if (CplxCursorReadout* r = raw->m_readouts->m_cplx) {
            r->move(760, 120);
            ok = Shoot(r, out / "viewer-cursors-readout-complex.png") && ok;
        }
        raw->close();
    }
    if (RAWdocument* raw = open("stepped")) {
        PlotFirstTraceThroughTheDialog(raw);
        raw->m_dialogs->OnSelectSteps();
        if (raw->m_dialogs->m_theSelectSteps) shoot(raw->m_dialogs->m_theSelectSteps, "steps");
        raw->close();
    }
    return ok;
}

// A waveform viewer that cannot read its data: live plotting of a run cannot start.
class UnreadableWaveforms : public RAWdocument {
public:
    bool readFromFile(const std::string&, std::string* error) override {
        if (error) *error = "The data file cannot be read.";
        return false;
    }
};

// Two runs of schematics of the windows' tests: one whose waveform window cannot open, with the
// alert that says live plotting cannot start over its sheet (schematic-live-refused.png), and
// one of a block whose subcircuit names its ports A and B, with the block's pin currents
// plotted under its symbol's pin names IN and OUT (viewer-block-pins.png).
bool ShootSheetRuns(const fs::path& fixtures, const fs::path& work, const fs::path& out) {
    bool ok = true;
    std::string error;
    fs::copy_file(fixtures / "lpf.asy", work / "lpf.asy", fs::copy_options::overwrite_existing);
    fs::copy_file(fixtures / "lpfblock.asc", work / "lpf.asc", fs::copy_options::overwrite_existing);
    auto* sheet = dynamic_cast<ASCdocument*>(OpenDocument((work / "lpf.asc").string(), "ASCdocument", false, &error));
    if (!sheet) {
        fprintf(stderr, "screenshots: cannot open %s: %s\n", (work / "lpf.asc").c_str(), error.c_str());
        return false;
    }
    sheet->window()->resize(760, 520);
    sheet->window()->move(60, 60);
    sheet->window()->show();
    Serve(200);
    // The alert is a real one, on the screen with the sheet, dismissed once it is taken.
    DocumentController::shared().registerType("RAWdocument", [] { return new UnreadableWaveforms; });
    SetAlertHook(nullptr);
    bool alerted = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || alerted) return;
        alerted = true;
        poll.stop();
        // Beside the sheet's directives, over the empty part of the sheet.
        const QRect frame = sheet->window()->frameGeometry();
        box->move(frame.x() + frame.width() * 11 / 20, frame.y() + frame.height() * 11 / 20);
        Serve(400);
        const QRect area = sheet->window()->frameGeometry().united(box->frameGeometry());
        const QImage image = box->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        const fs::path file = out / "schematic-live-refused.png";
        if (image.isNull() || box->text() != "Can't start marching waves") {
            fprintf(stderr, "screenshots: no picture of the live-plot alert\n");
            ok = false;
        } else {
            image.save(QString::fromLocal8Bit(file.c_str()));
            printf("%s (%dx%d)\n", file.c_str(), image.width(), image.height());
        }
        box->accept();
    });
    poll.start();
    sheet->RunSimulation();
    Until([] { return !SpiceIsInUse(); }, 60000);
    poll.stop();
    SetAlertHook([](const std::string& text) { fprintf(stderr, "alert: %s\n", text.c_str()); });
    DocumentController::shared().registerType("RAWdocument", [] { return new RAWdocument; });
    if (!alerted) {
        fprintf(stderr, "screenshots: live plotting started without its waveform window\n");
        ok = false;
    }
    for (Document* d : std::vector<Document*>(DocumentController::shared().documents()))
        if (d != sheet) d->close();
    Serve(100);

    // The same sheet run with its viewer: the block's pin currents in its waveform window.
    sheet->RunSimulation();
    auto* raw = Until([] { return !SpiceIsInUse(); }, 60000) &&
                        Until([&] { return FindOpenDoc(sheet->m_rawFile, false) != nullptr; }, 5000)
                    ? dynamic_cast<RAWdocument*>(FindOpenDoc(sheet->m_rawFile, false))
                    : nullptr;
    if (!raw) {
        fprintf(stderr, "screenshots: the block sheet's waveform window did not open\n");
        ok = false;
    } else {
        raw->window()->move(100, 100);
        PlotFirstTraceThroughTheDialog(raw, "Ix(U1:IN) Ix(U1:OUT)");
        raw->m_plot->Redraw();
        ok = Shoot(raw->window(), out / "viewer-block-pins.png") && ok;
    }
    sheet->close();
    Serve(100);
    return ok;
}

// The editor at work on an open sheet: a new part following the pointer, a wire being drawn,
// a part picked up in move mode, and the attribute sheet of a part opened by a right click
// (schematic-edit-*.png).
bool ShootEditing(ASCdocument* doc, const fs::path& out) {
    SchematicView* v = doc->m_view->schematicView();
    v->state().m_justCreated = false;
    auto at = [v](sPoint p) {
        const SchDrawContext& c = v->context();
        return QPointF(c.mx * p.x + c.bx, v->height() - (c.my * p.y + c.by));
    };
    auto mouse = [v](QEvent::Type type, QPointF p, Qt::MouseButton button, Qt::MouseButtons held,
                     Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QMouseEvent e(type, p, v->mapToGlobal(p), button, held, mods);
        QApplication::sendEvent(v, &e);
    };
    auto click = [&](QPointF p, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, p, button, button);
        mouse(QEvent::MouseButtonRelease, p, button, Qt::NoButton);
        Serve(50);
    };
    auto key = [v](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, k, mods);
        QApplication::sendEvent(v, &press);
        Serve(20);
    };
    const sSchematic* sch = doc->Schematic();
    if (!sch || sch->nComps == 0) return false;
    const sComp& first = sch->comp[0];
    const QPointF centre = at({(first.bodyBoundBox[0].x + first.bodyBoundBox[1].x) / 2,
                               (first.bodyBoundBox[0].y + first.bodyBoundBox[1].y) / 2});
    const QPointF free(v->width() * 0.8, v->height() * 0.75);
    bool ok = true;

    // A part following the pointer, turned once.
    mouse(QEvent::MouseMove, free, Qt::NoButton, Qt::NoButton);
    v->command(SchCommand::PlaceComponent);
    if (QDialog* browser = ComponentBrowserOf(v)) {
        if (auto* search = browser->findChild<QLineEdit*>("m_searchField")) {
            search->setText("res");
            emit search->textEdited(search->text());  // the type-ahead selects it
        }
        if (auto* ok = browser->findChild<QPushButton*>("m_buttonOK")) ok->click();
    }
    key(Qt::Key_R, Qt::ControlModifier);
    mouse(QEvent::MouseMove, free + QPointF(8, 8), Qt::NoButton, Qt::NoButton);
    ok = Shoot(doc->window(), out / "schematic-edit-place.png") && ok;
    key(Qt::Key_Escape);

    // A wire being drawn: one segment placed, the next following the pointer.
    key(Qt::Key_F3);
    click(free);
    click(free + QPointF(0, -60));
    mouse(QEvent::MouseMove, free + QPointF(-90, -60), Qt::NoButton, Qt::NoButton);
    ok = Shoot(doc->window(), out / "schematic-edit-wire.png") && ok;
    key(Qt::Key_Escape);

    // Move mode: the first part picked up by a box and carried off.
    key(Qt::Key_F7);
    mouse(QEvent::MouseButtonPress, centre - QPointF(6, 6), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, centre + QPointF(6, 6), Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, centre + QPointF(6, 6), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseMove, centre + QPointF(70, 40), Qt::NoButton, Qt::NoButton);
    ok = Shoot(doc->window(), out / "schematic-edit-move.png") && ok;

    // The part carried into a second sheet: activating the other window takes it over, and
    // it follows the pointer there.
    {
        const uint32_t before = doc->Schematic()->nComps;
        const fs::path other = fs::path(doc->path()).parent_path() / "second.asc";
        FILE* f = fopen(other.c_str(), "wb");
        if (f) {
            fputs("Version 4\nSHEET 1 880 680\nWIRE -320 -224 480 -224\nWIRE -320 320 480 320\n"
                  "FLAG -320 320 0\nTEXT -288 -288 Left 2 ;A second sheet\n", f);
            fclose(f);
        }
        auto* b = dynamic_cast<ASCdocument*>(OpenDocument(other.string(), "ASCdocument", false));
        if (!b) {
            fprintf(stderr, "screenshots: cannot open %s\n", other.c_str());
            ok = false;
        } else {
            SchematicView* vb = b->m_view->schematicView();
            vb->state().m_justCreated = false;
            b->window()->resize(760, 540);
            b->window()->move(300, 220);
            b->window()->show();
            b->window()->activateWindow();
            if (!Until([vb] { return (vb->state().m_state & kSchSprites) != 0; }, 3000)) {
                fprintf(stderr, "screenshots: the part was not carried into the second sheet\n");
                ok = false;
            }
            const QPointF middle(vb->width() / 2.0, vb->height() / 2.0);
            QMouseEvent move(QEvent::MouseMove, middle, vb->mapToGlobal(middle), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(vb, &move);
            ok = Shoot(b->window(), out / "schematic-carried.png") && ok;
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(vb, &escape);
            b->m_view->state().m_isModified = false;
            b->close();
            Serve(50);
        }
        doc->window()->activateWindow();
        Serve(100);
        // The part comes back to the first sheet.
        if (doc->Schematic()->nComps < before) doc->HistoryUndoStep();
    }
    key(Qt::Key_Escape);
    const sComp& part = doc->Schematic()->comp[0];
    const QPointF body = at({(part.bodyBoundBox[0].x + part.bodyBoundBox[1].x) / 2,
                             (part.bodyBoundBox[0].y + part.bodyBoundBox[1].y) / 2});

    // The general component editor, which a modifier held on a right click opens in place of
    // the part's own sheet.
    mouse(QEvent::MouseMove, body, Qt::NoButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, body, Qt::RightButton, Qt::RightButton, Qt::ControlModifier);
    mouse(QEvent::MouseButtonRelease, body, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
    Serve(50);
    if (QDialog* general = OpenPartEditor(*v)) {
        ok = Shoot(general, out / "schematic-edit-general.png") && ok;
        static_cast<Sheet*>(general)->endSheet(0);
    } else {
        fprintf(stderr, "screenshots: no general component editor\n");
        ok = false;
    }
    // The attribute sheet of the first part's name (a right click on its text).
    int32_t box[4] = {};
    const sAttribute* name = GetAttributeByID(&part, ATTR_INSTNAME);
    if (name && JustifiedAttributeWindow(box, &part, name)) {
        const QPointF text = at({(box[0] + box[2]) / 2, (box[1] + box[3]) / 2});
        mouse(QEvent::MouseMove, text, Qt::NoButton, Qt::NoButton);
        mouse(QEvent::MouseButtonPress, text, Qt::RightButton, Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, text, Qt::RightButton, Qt::NoButton);
        Serve(50);
    }
    if (v->m_theAttributeEditor && v->m_theAttributeEditor->isRunning()) {
        ok = Shoot(v->m_theAttributeEditor, out / "schematic-edit-attribute.png") && ok;
        v->m_theAttributeEditor->OnCancel();
    } else {
        fprintf(stderr, "screenshots: no attribute sheet\n");
        ok = false;
    }
    // An edit marks the title as unsaved (the picture shows the title the window system is
    // given above the window: the screen has no window manager to draw it).
    mouse(QEvent::MouseMove, free, Qt::NoButton, Qt::NoButton);
    key(Qt::Key_G);
    click(free);
    key(Qt::Key_Escape);
    Serve(100);
    ok = ShootWithTitle(doc->window(), out / "schematic-title-unsaved.png") && ok;
    doc->HistoryUndoStep();
    // Nothing is kept of the pictures' edits.
    doc->m_view->state().m_isModified = false;
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Each picture's line is out before the next step, so that a log shows how far a run got.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        fprintf(stderr, "usage: corvena_screenshots <output folder> <netlist>\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    const fs::path source = fs::absolute(argv[2]);
    fs::create_directories(out);
    const fs::path work = out / "work";
    fs::create_directories(work);
    const fs::path netlist = work / source.filename();
    fs::copy_file(source, netlist, fs::copy_options::overwrite_existing);

    int status = 0;
    int qargc = 1;
    QZapplication app(qargc, argv);
    // As the windowed program starts: the schematic font measured in the windows' font.
    WindowedStartUp(1, argv, &status);
    QApplication::setApplicationDisplayName("Corvena");
    InstallWindowedServices();
    SetAlertHook([](const std::string& text) { fprintf(stderr, "alert: %s\n", text.c_str()); });

    bool ok = true;
    StartCorvena* start = StartWindow();
    start->adjustSize();
    start->move(100, 100);
    start->show();
    ok = Shoot(start, out / "startup.png") && ok;
    start->hide();

    std::string error;
    auto* doc = dynamic_cast<CIRdocument*>(OpenDocument(netlist.string(), "CIRdocument", false, &error));
    if (!doc) {
        fprintf(stderr, "screenshots: cannot open %s: %s\n", netlist.c_str(), error.c_str());
        return 1;
    }
    doc->window()->move(60, 60);
    ok = Shoot(doc->window(), out / "netlist.png") && ok;

    doc->RunSimulation();
    const std::string logPath = doc->m_logFile;
    const std::string rawPath = doc->m_rawFile;
    if (!Until([&] { return !doc->m_amRunningSPICE && !SpiceIsInUse(); }, 60000) ||
        !Until([&] { return FindOpenDoc(rawPath, false) != nullptr; }, 5000)) {
        fprintf(stderr, "screenshots: the run's waveform window did not open\n");
        return 1;
    }
    Document* run = FindOpenDoc(rawPath, false);
    run->window()->move(100, 100);
    PlotFirstTraceThroughTheDialog(run);
    ok = Shoot(run->window(), out / "viewer-run.png") && ok;
    doc->OpenLogFile();
    if (!Until([&] { return FindOpenDoc(logPath, false) != nullptr; }, 5000)) {
        fprintf(stderr, "screenshots: the run's log did not open\n");
        return 1;
    }
    Document* log = FindOpenDoc(logPath, false);
    log->window()->move(140, 140);
    ok = Shoot(log->window(), out / "log.png") && ok;

    // The schematics beside the netlist, each in a schematic view.
    for (const char* name : {"rc_filter", "ce_amplifier", "hierarchy"}) {
        const std::string dir = source.parent_path().string() + "/";
        const std::string path = dir + name + ".asc";
        bool missing = false;
        sSchematic* sch = LoadSchematic(dir.c_str(), path.c_str(), &missing, false);
        if (!sch || missing) {
            fprintf(stderr, "screenshots: cannot draw %s\n", path.c_str());
            ok = false;
            if (sch) DestroySchematic(sch, true);
            continue;
        }
        VRKgrandUpdate(sch, false);
        auto* view = new SchematicView;
        view->setWindowTitle(QString::fromLocal8Bit(name) + ".asc");
        view->setSchematic(sch);
        view->resize(800, 560);
        view->move(80, 80);
        view->show();
        ok = Shoot(view, out / (std::string("schematic-") + name + ".png")) && ok;
        delete view;
        DestroySchematic(sch, true);
    }

    // The schematic document's whole window: toolbar, view, status line.
    {
        const fs::path sheet = work / "rc_filter.asc";
        fs::copy_file(source.parent_path() / "rc_filter.asc", sheet,
                      fs::copy_options::overwrite_existing);
        Document* asc = OpenDocument(sheet.string(), "ASCdocument", false, &error);
        if (!asc) {
            fprintf(stderr, "screenshots: cannot open %s: %s\n", sheet.c_str(), error.c_str());
            ok = false;
        } else {
            asc->window()->resize(900, 640);
            asc->window()->move(60, 60);
            ok = Shoot(asc->window(), out / "schematic-window-rc_filter.png") && ok;
            ok = ShootEditing(static_cast<ASCdocument*>(asc), out) && ok;
            asc->close();
        }
    }
    ok = ShootSheetRuns(source.parent_path().parent_path() / "tests" / "fixtures" / "windows", work, out) && ok;
    // The settings panel on two of its tabs, its colour palette, and three component editors
    // opened on the dialog tests' fixture sheet.
    {
        const fs::path fixtures = source.parent_path().parent_path() / "tests" / "fixtures" / "dialogs";
        bool missing = false;
        sSchematic* sch = LoadSchematic(fixtures.c_str(), (fixtures / "parts.asc").c_str(), &missing, false);
        if (!sch) {
            fprintf(stderr, "screenshots: cannot read the editors' fixture sheet\n");
            ok = false;
        } else {
            VRKgrandUpdate(sch, false);
            auto* view = new SchematicView;
            view->setSchematic(sch);
            view->resize(700, 500);
            view->move(60, 60);
            view->show();
            OpenSettingsPanel(view, 3);
            Sheet* panel = SettingsPanelOf(view);
            ok = panel && Shoot(panel, out / "settings-drafting.png") && ok;
            if (panel) {
                panel->findChild<QTabWidget*>("m_tabView")->setCurrentIndex(2);
                ok = Shoot(panel, out / "settings-spice.png") && ok;
                panel->findChild<QPushButton*>("OnDraftingColors")->click();
                auto* palette = panel->findChild<ColorPaletteEditor*>("ColorPaletteEditor");
                ok = palette && Shoot(palette, out / "palette-schematic.png") && ok;
                if (palette) palette->endSheet(0);
                panel->endSheet(0);
            }
            InstallPartEditors(*view);
            const std::pair<const char*, const char*> editors[] = {
                {"C1", "editor-capacitor.png"}, {"V1", "editor-source.png"}, {"M2", "editor-mos4.png"},
                {"U1", "editor-noedit.png"}};
            for (const auto& [part, file] : editors) {
                int index = -1;
                for (uint32_t i = 0; i < sch->nComps; i++)
                    if (strcmp(GetComponentName(&sch->comp[i]), part) == 0) index = int(i);
                if (index < 0 || !view->partEditor(index)) {
                    fprintf(stderr, "screenshots: no editor for %s\n", part);
                    ok = false;
                    continue;
                }
                Serve(200);  // a source opens its advanced editor at once
                QDialog* d = OpenPartEditor(*view);
                ok = d && Shoot(d, out / file) && ok;
                while ((d = OpenPartEditor(*view)) != nullptr) static_cast<Sheet*>(d)->endSheet(0);
            }
            delete view;
            DestroySchematic(sch, true);
        }
    }
    // The waveform viewer on the data files of the viewer's tests.
    const fs::path plots = source.parent_path().parent_path() / "tests" / "fixtures" / "viewer";
    // Each shows what it is named for: the low pass's falling output and its phase, the two
    // runs of the stepped divider's output, the output noise, the eye of the filtered bits.
    const std::pair<const char*, const char*> viewerPlots[] = {
        {"lowpass", "V(out)"}, {"stepped", "V(out)"}, {"noise", nullptr}, {"eye", "V(out)"}};
    for (const auto& [name, trace] : viewerPlots) {
        const std::string path = (plots / (std::string(name) + ".raw")).string();
        Document* raw = OpenDocument(path, "RAWdocument", false, &error);
        if (!raw) {
            fprintf(stderr, "screenshots: cannot open %s: %s\n", path.c_str(), error.c_str());
            ok = false;
            continue;
        }
        raw->window()->move(120, 120);
        PlotFirstTraceThroughTheDialog(raw, trace);
        if (std::string(name) == "eye") {
            // One-nanosecond bits, folded two to a period.
            auto* r = static_cast<RAWdocument*>(raw);
            sPane* p = r->m_doc.m_view.Pane(0);
            p->m_EyeDiagram = 1;
            p->m_EyeBaudRate = 1e9;
            p->m_NeyeDiagPeriods = 0;
            r->m_plot->Redraw();
        }
        ok = Shoot(raw->window(), out / (std::string("viewer-") + name + ".png")) && ok;
        raw->close();
    }
    // Two cursors on the RC's output and its supply, attached by clicks on their labels.
    if (auto* raw = dynamic_cast<RAWdocument*>(OpenDocument((plots / "flat5.raw").string(), "RAWdocument", false, &error))) {
        RawView& v = raw->m_doc.m_view;
        if (v.Pane(0)->m_Ntraces < 2) {
            v.Xprobe("V(in)");
            v.Xprobe("V(out)");
        }
        raw->window()->move(120, 120);
        raw->window()->show();
        raw->m_plot->repaint();
        sPane* p = v.Pane(0);
        ChangeCursorActivation(p, 0, 0);
        ChangeCursorActivation(p, 1, p->m_Ntraces > 1 ? 1 : 0);
        // The cursors sit at 1 ms and 3.5 ms; the drawing snaps them to their traces there.
        p->m_cursors[0].m_ordinate = 1e-3;
        p->m_cursors[1].m_ordinate = 3.5e-3;
        raw->m_plot->Redraw();
        ok = Shoot(raw->window(), out / "viewer-cursors-flat5.png") && ok;
        // Their readout, refreshed on the snapped cursors.
        if (v.m_cursorReadout) v.m_cursorReadout();
        if (RealCursorReadout* r = raw->m_readouts->m_real) {
            r->move(760, 120);
            ok = Shoot(r, out / "viewer-cursors-readout-real.png") && ok;
        }
        raw->close();
    } else {
        fprintf(stderr, "screenshots: cannot open flat5.raw: %s\n", error.c_str());
        ok = false;
    }
    // The waveform window with its menu bar, opened again beside the plot settings that its
    // File menu saved: two panes, drawn at once.
    {
        const fs::path data = work / "flat5.raw";
        fs::copy_file(plots / "flat5.raw", data, fs::copy_options::overwrite_existing);
        fs::remove(work / "flat5.plt");
        auto* raw = dynamic_cast<RAWdocument*>(OpenDocument(data.string(), "RAWdocument", false, &error));
        QAction* addPane = raw ? MenuItem(raw->window(), "View", "Add Plot Pane") : nullptr;
        QAction* save = raw ? MenuItem(raw->window(), "File", "Save") : nullptr;
        if (!raw || !addPane || !save) {
            fprintf(stderr, "screenshots: no waveform window with a menu bar on %s\n", data.c_str());
            ok = false;
        } else {
            PlotFirstTraceThroughTheDialog(raw, "V(out)");
            addPane->trigger();
            raw->m_dialogs->AddTraces();
            PlotFirstTraceThroughTheDialog(raw, "V(in)");
            save->trigger();
            raw->close();
            Serve(100);
            raw = dynamic_cast<RAWdocument*>(OpenDocument(data.string(), "RAWdocument", false, &error));
            if (!raw || raw->m_doc.m_view.m_Npanes != 2) {
                fprintf(stderr, "screenshots: the plot settings of %s did not come back\n", data.c_str());
                ok = false;
            } else {
                raw->window()->move(120, 120);
                ok = Shoot(raw->window(), out / "viewer-window-plt.png") && ok;
            }
            if (raw) raw->close();
        }
    }
    ok = ShootViewerDialogs(plots, out) && ok;
    // Shipped symbols, each in its symbol document's window.
    for (const char* name : {"npn", "Digital/dflop"}) {
        const fs::path path = fs::path(VRKsymbolPath) / (std::string(name) + ".asy");
        std::string error;
        Document* doc = OpenDocument(path.string(), "ASYdocument", false, &error);
        if (!doc) {
            fprintf(stderr, "screenshots: cannot open %s: %s\n", path.c_str(), error.c_str());
            ok = false;
            continue;
        }
        doc->window()->resize(640, 520);
        ok = Shoot(doc->window(), out / ("symbol-" + path.stem().string() + ".png")) && ok;
        doc->close();
    }

    // The symbol window's editing sheets, each opened on the D flip-flop as the view opens it.
    {
        const fs::path path = fs::path(VRKsymbolPath) / "Digital/dflop.asy";
        std::string error;
        auto* sym =
            dynamic_cast<ASYdocument*>(OpenDocument(path.string(), "ASYdocument", false, &error));
        if (!sym) {
            fprintf(stderr, "screenshots: cannot open %s: %s\n", path.c_str(), error.c_str());
            ok = false;
        } else {
            sym->window()->resize(640, 520);
            sym->window()->move(100, 100);
            SymbolView* view = sym->m_view;
            sSymbol& s = sym->m_symbol;
            // The sheet is cancelled after its picture, so the symbol stays as it was.
            auto shoot = [&](SymSheet which, void* element, std::function<QDialog*()> sheet,
                             const char* name) {
                view->OpenSheet(which, element);
                QDialog* shown = sheet();
                if (!shown) {
                    fprintf(stderr, "screenshots: no %s sheet\n", name);
                    ok = false;
                    return;
                }
                ok = Shoot(shown, out / (std::string("symbol-") + name + ".png")) && ok;
                shown->reject();
            };
            if (s.nPins)
                shoot(SymSheet::kPin, &s.pin[0], [&] { return view->m_thePinEditor; },
                      "pin-editor");
            shoot(SymSheet::kPinTable, nullptr, [&] { return view->m_thePinTableEditor; },
                  "pin-table");
            shoot(SymSheet::kAttributeTable, nullptr,
                  [&] { return view->m_theSymbolAttributeTable; }, "attribute-table");
            if (s.nAttributes)
                shoot(SymSheet::kAttribute, &s.attribute[0],
                      [&] { return view->m_theSymbolAttributeEditor; }, "attribute-editor");
            shoot(SymSheet::kNewText, nullptr, [&] { return view->m_theSymbolTextEditor; },
                  "text-editor");
            if (s.nLines || s.nRects)
                shoot(SymSheet::kLineStyle, s.nLines ? static_cast<void*>(&s.line[0]) : &s.rect[0],
                      [&] { return view->m_theSymbolLineStyleEditor; }, "line-style");
            sym->close();
        }
    }

    QZapplication::orderFrontStandardAboutPanel();
    ok = Shoot(QZapplication::aboutWindow(), out / "about.png") && ok;
    // Every image the program draws for its cursors, buttons and menu items, on a light and
    // on a dark background, twice their size.
    {
        const std::vector<std::string> names = BuiltInImageNames();
        const int columns = 8, cell = 72;
        const int rows = int((names.size() + columns - 1) / columns);
        QImage sheet(columns * cell * 2, rows * cell, QImage::Format_RGB32);
        sheet.fill(QColor(250, 250, 250));
        QPainter p(&sheet);
        p.fillRect(columns * cell, 0, columns * cell, rows * cell, QColor(60, 60, 70));
        for (size_t i = 0; i < names.size(); i++) {
            const QImage image = BuiltInImage(names[i].c_str()).scaled(64, 64);
            const int x = int(i % columns) * cell + 4, y = int(i / columns) * cell + 4;
            p.drawImage(x, y, image);
            p.drawImage(x + columns * cell, y, image);
        }
        p.end();
        const fs::path file = out / "images.png";
        sheet.save(QString::fromLocal8Bit(file.c_str()));
        printf("%s (%dx%d)\n", file.c_str(), sheet.width(), sheet.height());
    }
    return ok ? 0 : 1;
}
