// The component browser over the shipped symbol library: the outline lists the symbols and
// directories with descriptions, the type-ahead selects and previews a symbol, OK starts
// placing it on the sheet; the preview's sample texts and zoom limits.
#include "dialogs_env.h"

#include "dialogs/browserlogic.h"
#include "dialogs/qt/browser.h"
#include "dialogs/qt/preview.h"
#include "editors/qt/schematicview.h"
#include "schematic/attrdefs.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QScreen>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

using namespace dlgtest;

namespace {

TEST(ComponentBrowser, ListsPreviewsAndPlacesTheShippedSymbols) {
    auto sheet = LoadSheet("parts.asc");
    SchematicView view;
    view.resize(600, 400);
    view.setSchematic(sheet.get());
    view.show();
    OpenComponentBrowser(view, FixtureDir());
    QDialog* b = ComponentBrowserOf(&view);
    ASSERT_TRUE(b && WaitFor([&] { return b->isVisible(); }));
    auto* outline = Child<QTreeWidget>(b, "m_outline");
    ASSERT_NE(outline, nullptr);
    QStringList top;
    for (int i = 0; i < outline->topLevelItemCount(); i++) top << outline->topLevelItem(i)->text(0);
    EXPECT_TRUE(top.contains("res"));
    EXPECT_TRUE(top.contains("npn"));
    EXPECT_TRUE(top.contains("[Digital]"));
    // Top-level symbols and directories come before anything inside a directory.
    for (int i = 0; i < outline->topLevelItemCount(); i++)
        if (outline->topLevelItem(i)->text(0) == "[Digital]") {
            EXPECT_TRUE(outline->topLevelItem(i)->text(1).startsWith("     <directory with "));
        }
    // Each description shows whole: its column as wide as its text, and the outline wide enough
    // for the column as far as the screen allows; the full text is the item's tool tip too.
    const QFontMetrics metrics(outline->font());
    QHeaderView* header = outline->header();
    bool longOne = false;
    for (int i = 0; i < outline->topLevelItemCount(); i++) {
        const QTreeWidgetItem* it = outline->topLevelItem(i);
        if (it->text(1).startsWith("     <")) continue;
        longOne |= it->text(1).contains("(Value: controlling source and transresistance)");
        EXPECT_LE(metrics.horizontalAdvance(it->text(1)), header->sectionSize(1)) << it->text(1).toStdString();
        EXPECT_EQ(it->toolTip(1), it->text(1));
    }
    EXPECT_TRUE(longOne);
    const int screen = b->screen()->availableGeometry().width();
    if (b->width() < screen) {
        EXPECT_LE(header->sectionPosition(1) + header->sectionSize(1), outline->viewport()->width());
    }
    Type(b, "m_searchField", "re");
    ASSERT_NE(outline->currentItem(), nullptr);
    EXPECT_EQ(outline->currentItem()->text(0), "res");
    auto* preview = b->findChild<SelectComponentView*>("m_view");
    ASSERT_NE(preview, nullptr);
    EXPECT_GE(preview->symbolIndex(), 0);
    EXPECT_EQ(preview->AttributeString(ATTR_INSTNAME), "R1");
    Click(b, "m_buttonOK");
    EXPECT_FALSE(b->isVisible());
    EXPECT_TRUE(view.state().m_state & kSchSprites);  // the symbol follows the pointer
}

// The code the browser ends with is what its callers act on: OK gives 1 with the chosen
// symbol, and the view places it; the fixture button gives 2 with the part's test fixture,
// which goes to the fixture opener; Cancel gives 0 with no path and the view does nothing.
TEST(ComponentBrowser, ReturnCodesAreWhatTheCallerActsOn) {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/corvena-jigsXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path docs = pattern;
    fs::create_directories(docs / "examples/jigs");
    const std::string jig = (docs / "examples/jigs/cap.asc").string();
    std::ofstream(jig) << "Version 4\nSHEET 1 880 680\n";
    const std::string oldDocs = UsrDocumentsDirectory.str();
    UsrDocumentsDirectory.Set((docs.string() + "/").c_str());

    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    int code = -1;
    std::string path;
    // Opens the browser on owner with cap chosen; null when it does not show.
    auto open = [&](const char* search) -> QDialog* {
        code = -1;
        path = "<none>";
        OpenComponentBrowser(&owner, FixtureDir(), [&](int c, const std::string& p) {
            code = c;
            path = p;
        });
        QDialog* b = ComponentBrowserOf(&owner);
        if (!b || !WaitFor([&] { return b->isVisible(); })) return nullptr;
        if (*search) Type(b, "m_searchField", search);
        return b;
    };
    QDialog* b = open("cap");
    ASSERT_NE(b, nullptr);
    Click(b, "m_buttonOK");
    EXPECT_EQ(code, 1);
    EXPECT_EQ(fs::path(path).stem(), "cap") << path;
    ASSERT_NE(b = open("cap"), nullptr);
    Click(b, "m_buttonOpenJig");
    EXPECT_EQ(code, 2);
    EXPECT_EQ(path, jig);
    ASSERT_NE(b = open("cap"), nullptr);
    Click(b, "m_CancelButton");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(path, "");

    auto sheet = LoadSheet("parts.asc");
    SchematicView view;
    view.resize(600, 400);
    view.setSchematic(sheet.get());
    view.show();
    std::vector<std::string> fixtures;
    auto openOnView = [&](const char* search) -> QDialog* {
        OpenComponentBrowser(view, FixtureDir(), [&](const std::string& j) { fixtures.push_back(j); });
        QDialog* d = ComponentBrowserOf(&view);
        if (!d || !WaitFor([&] { return d->isVisible(); })) return nullptr;
        Type(d, "m_searchField", search);
        return d;
    };
    ASSERT_NE(b = openOnView("cap"), nullptr);
    Click(b, "m_buttonOpenJig");
    EXPECT_EQ(fixtures, std::vector<std::string>{jig});
    EXPECT_FALSE(view.state().m_state & kSchSprites);  // a fixture places nothing
    ASSERT_NE(b = openOnView("cap"), nullptr);
    Click(b, "m_CancelButton");
    EXPECT_EQ(fixtures.size(), 1u);
    EXPECT_FALSE(view.state().m_state & kSchSprites);
    ASSERT_NE(b = openOnView("cap"), nullptr);
    Click(b, "m_buttonOK");
    EXPECT_EQ(fixtures.size(), 1u);
    EXPECT_TRUE(view.state().m_state & kSchSprites);  // the symbol follows the pointer

    UsrDocumentsDirectory.Set(oldDocs.c_str());
    fs::remove_all(docs);
}

TEST(ComponentBrowser, PreviewZoomStopsAtItsLimits) {
    bool flag = false;
    const sSymbol* sym = LookUpSymbol("res", &flag, nullptr);
    ASSERT_NE(sym, nullptr);
    SelectComponentView v;
    v.resize(300, 300);
    v.SetSymbol(sym);
    v.show();
    QTest::qWait(10);
    v.grab();  // a paint fits the symbol
    for (int i = 0; i < 200; i++) v.DoMagnify(-0.25, QPointF(150, 150));
    EXPECT_FALSE(v.visibleWidth() < 32 * 0.75 && v.visibleHeight() < 32 * 0.75);
    EXPECT_TRUE(v.visibleWidth() < 32 || v.visibleHeight() < 32);
    QTest::keyClick(&v, Qt::Key_Space);
    EXPECT_TRUE(v.autoScale());
}

TEST(BrowserEntries, SortChildrenAndTypeAhead) {
    std::vector<std::string> e = {"Opamps/X10", "[Opamps]", "res", "Opamps/X1", "cap", "[Opamps/Old]",
                                  "Opamps/Old/Y1"};
    SortEntries(e);
    EXPECT_EQ(e[0], "[Opamps]");  // no '/': top level first
    EXPECT_EQ(DisplayName("[Opamps/Old]"), "[Old]");
    std::string completion;
    EXPECT_EQ(e[size_t(ClosestMatch(e, "x1", &completion))], "Opamps/X1");  // equality beats prefix
    EXPECT_EQ(e[size_t(ClosestMatch(e, "x", &completion))], "Opamps/X1");
    int opamps = -1;
    for (size_t i = 0; i < e.size(); i++)
        if (e[i] == "[Opamps]") opamps = int(i);
    EXPECT_EQ(ChildEntries(e, opamps).size(), 3u);  // X1, X10 and [Opamps/Old]
    EXPECT_EQ(DirectoryDescription(7), "     <directory with       7 entries>");
    EXPECT_EQ(DirectoryDescription(1234), "     <directory with 1234 entries>");
    EXPECT_EQ(DirectoryDescription(0), "     <an empty directory>");
}

}  // namespace
