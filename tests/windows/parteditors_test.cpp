// The schematic document's view opens the component editors on its parts, and its toolbar's
// Control Panel button opens the settings panel on the Drafting tab.
#include "app/windows/ascdocument.h"
#include "app/windows/program.h"
#include "dialogs/qt/compeditors.h"
#include "dialogs/qt/settingspanel.h"
#include "editors/qt/schematicview.h"
#include "platform/alerts.h"
#include "platform/document.h"
#include "platform/sheet.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/records.h"
#include "schematic/symlib.h"
#include "testpaths.h"
#include "until.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;

// Waits up to five seconds unless the caller gives another bound; the result is handed back, so a
// wait that runs out fails the assertion around it.
bool Until(const std::function<bool()>& condition, int ms = 5000) {
    return windowtest::ServeUntil(condition, ms);
}

TEST(SchematicPartEditors, TheDocumentsViewOpensThemAndTheToolbarOpensTheSettings) {
    InitSchematicAttributes();
    SetSymbolLibraryRoot(fs::canonical(std::string(testpaths::Fixtures()) + "/../../lib/sym").c_str());
    // Alert texts are dropped here, so an alert by itself does not fail the test.
    SetAlertHook([](const std::string&) {});
    std::string error;
    // The cast gives null for a document of another type as well as for a failed open, so the
    // assertion below covers both.
    auto* doc = dynamic_cast<ASCdocument*>(
        OpenCommandLineFile(std::string(testpaths::Fixtures()) + "/dialogs/parts.asc", &error));
    ASSERT_TRUE(doc) << error;
    auto* window = dynamic_cast<QMainWindow*>(doc->window());
    ASSERT_NE(window, nullptr);
    auto* view = dynamic_cast<SchematicView*>(window->centralWidget());
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->partEditor);
    sSchematic* sch = doc->Schematic();
    // Stays -1 when no component is named R1, which the assertion after the loop catches before
    // the value is used as an index.
    int r1 = -1;
    for (uint32_t i = 0; i < sch->nComps; i++)
        if (strcmp(GetComponentName(&sch->comp[i]), "R1") == 0) r1 = int(i);
    ASSERT_GE(r1, 0);
    ASSERT_TRUE(view->partEditor(r1));
    QDialog* d = OpenPartEditor(*view);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->objectName(), "ResistorEditor");
    auto* field = d->findChild<QLineEdit*>("textR");
    // With the old value selected, the typed keys replace it; otherwise they would be added to it
    // and the comparison with "3.3K" would fail.
    field->selectAll();
    QTest::keyClicks(field, "3.3K");
    QTest::mouseClick(d->findChild<QPushButton*>("m_OKbutton"), Qt::LeftButton);
    // Read from the component itself, not from the field, so this shows that OK carried the text
    // into the schematic.
    EXPECT_STREQ(GetAttributeStringByID(&sch->comp[r1], ATTR_VALUE), "3.3K");
    EXPECT_TRUE(doc->isDocumentEdited());

    doc->m_toolsButton->click();
    Sheet* panel = SettingsPanelOf(doc->window());
    ASSERT_TRUE(panel && Until([&] { return panel->isVisible(); }));
    // Tabs count from zero, so 3 is the fourth tab.
    EXPECT_EQ(panel->findChild<QTabWidget*>("m_tabView")->currentIndex(), 3);
    panel->endSheet(0);
    // The edit to R1 leaves the document changed; this answer is in place before close() so that a
    // save question is met with a refusal and the fixture keeps its old value.
    SetSaveQuestionHook([](const std::string&) { return SaveAnswer::kDontSave; });
    doc->close();
    // Events still queued after the close run while both hooks are set; only then are the hooks
    // cleared.
    QApplication::processEvents();
    SetSaveQuestionHook(nullptr);
    SetAlertHook(nullptr);
}

}  // namespace
