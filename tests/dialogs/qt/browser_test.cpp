// The component browser over the shipped symbol library: the outline lists the symbols and
// directories with descriptions, the type-ahead selects and previews a symbol, OK starts
// placing it on the sheet; the preview's sample texts and zoom limits.
#include "dialogs_env.h"

#include "dialogs/browserlogic.h"
#include "dialogs/qt/browser.h"
#include "dialogs/qt/preview.h"
#include "editors/qt/schematicview.h"
#include "schematic/attrdefs.h"

#include <QTreeWidget>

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
        if (outline->topLevelItem(i)->text(0) == "[Digital]")
            EXPECT_TRUE(outline->topLevelItem(i)->text(1).startsWith("     <directory with "));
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
