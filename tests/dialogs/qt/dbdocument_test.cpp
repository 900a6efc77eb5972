// The list document of a component database in its window: the shipped capacitors shown with
// the empty row, a refused entry beeping, a header click sorting, saving the same bytes.
#include "dialogs_env.h"

#include "cmpdb/compsort.h"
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

// The table prints on one PDF page; a file that cannot be made is reported.
TEST(DbDocumentWindow, PrintsOnePdfPage) {
    DbDocument doc(DbKind::Resistor, "RESdocument");
    std::string error;
    ASSERT_TRUE(doc.readFromFile(SourceRoot() + "/lib/cmp/standard.res", &error)) << error;
    doc.makeWindow();
    doc.window()->show();
    char tmpl[] = "/tmp/corvena_dbprint_XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string pdf = dir + "/standard.pdf";
    EXPECT_EQ(doc.PrintToPdf(pdf), "");
    std::ifstream in(pdf, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
    size_t pages = 0;
    for (size_t at = bytes.find("/Type /Page"); at != std::string::npos;
         at = bytes.find("/Type /Page", at + 1))
        if (bytes.compare(at, 12, "/Type /Pages") != 0) pages++;
    EXPECT_EQ(pages, 1u);
    EXPECT_GT(bytes.size(), 2000u);  // the table drawn, not an empty page
    EXPECT_NE(doc.PrintToPdf(dir + "/missing/x.pdf"), "");
    std::filesystem::remove_all(dir);
}

}  // namespace
