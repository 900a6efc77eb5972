// Pictures of the windows for a person to look at: the start-up window, a netlist document, the
// waveform window and the log document of its run, the waveform viewer on the viewer's test
// data files (viewer-*.png), the schematic view on each schematic shipped beside the netlist,
// taken from the X server (run under Xvfb by
// scripts/screenshots.sh). Exits 1 when a picture is blank (every pixel one colour) or a
// window does not come up.
//   corvena_screenshots <output folder> <netlist>
#include "app/simserver.h"
#include "app/startup.h"
#include "app/state/folders.h"
#include "app/windows/about.h"
#include "app/windows/asydocument.h"
#include "app/windows/cirdocument.h"
#include "app/windows/logdocument.h"
#include "app/windows/program.h"
#include "app/windows/sheets.h"
#include "dialogs/qt/compeditors.h"
#include "dialogs/qt/palette.h"
#include "dialogs/qt/settingspanel.h"
#include "editors/qt/schematicview.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "platform/images.h"
#include "platform/sheet.h"
#include "schematic/ascfile.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QThread>
#include <QWidget>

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

}  // namespace

int main(int argc, char** argv) {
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
            asc->close();
        }
    }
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
                {"C1", "editor-capacitor.png"}, {"V1", "editor-source.png"}, {"M2", "editor-mos4.png"}};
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
    for (const char* name : {"lowpass", "stepped", "noise", "eye"}) {
        const std::string path = (plots / (std::string(name) + ".raw")).string();
        Document* raw = OpenDocument(path, "RAWdocument", false, &error);
        if (!raw) {
            fprintf(stderr, "screenshots: cannot open %s: %s\n", path.c_str(), error.c_str());
            ok = false;
            continue;
        }
        raw->window()->move(120, 120);
        ok = Shoot(raw->window(), out / (std::string("viewer-") + name + ".png")) && ok;
        raw->close();
    }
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
