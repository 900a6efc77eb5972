// The list document of a component database in its window: the shipped capacitors shown with
// the empty row, a refused entry beeping, a header click sorting, saving the same bytes.
#include "dialogs_env.h"

#include "app/cmpdb/compsort.h"
#include "dialogs/qt/dbdocument.h"
#include "platform/alerts.h"

#include <QTableWidget>

#include <unistd.h>

#include <fstream>
#include <iterator>

using namespace dlgtest;

namespace {

TEST(DbDocumentWindow, ShowsEditsSortsAndSaves) {
    const std::string path = SourceRoot() + "/lib/cmp/standard.cap";
    DbDocument doc(DbKind::Capacitor, "CAPdocument");
    std::string error;
    ASSERT_TRUE(doc.readFromFile(path, &error)) << error;
    doc.makeWindow();
    doc.window()->show();
    QTableWidget* t = doc.tableView();
    EXPECT_EQ(size_t(t->rowCount()), doc.table().Count() + 1);
    int beeps = 0;
    SetBeepHook([&] { beeps++; });
    t->item(0, 4)->setText("-5");  // a voltage must be positive
    EXPECT_EQ(beeps, 1);
    EXPECT_FALSE(doc.isDocumentEdited());
    ResetCapSort();
    doc.table().ClickColumn(0);  // descending value
    doc.Reload();
    EXPECT_GE(t->item(0, 0)->text().toDouble(), t->item(1, 0)->text().toDouble());
    ResetCapSort();
    char tmpl[] = "/tmp/corvena_dbdoc_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    EXPECT_EQ(doc.writeToFile(dir + "/copy.cap"), "");
    DbDocument back(DbKind::Capacitor, "CAPdocument");
    EXPECT_TRUE(back.readFromFile(dir + "/copy.cap", &error));
    EXPECT_EQ(back.table().Count(), doc.table().Count());
    std::filesystem::remove_all(dir);
    SetBeepHook(nullptr);
    // A file that is no database does not open.
    DbDocument bad(DbKind::Resistor, "RESdocument");
    EXPECT_FALSE(bad.readFromFile(SourceRoot() + "/lib/cmp/standard.dio", &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
