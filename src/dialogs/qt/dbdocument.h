// The list document of a binary component database (".cap", ".ind", ".bead", ".res"): the
// records as an editable table with row delete, cut, copy and paste as tab-separated text,
// sorting by a clicked column header, the sort-and-unique command and printing to PDF.
#pragma once

#include "dialogs/dblist.h"
#include "platform/document.h"

class QMainWindow;
class QTableWidget;

class DbDocument : public Document {
public:
    // type: "CAPdocument", "INDdocument" or "RESdocument".
    DbDocument(DbKind kind, const char* type) : m_table(kind), m_type(type) {}
    const char* typeName() const override { return m_type; }
    bool readFromFile(const std::string& path, std::string* error) override;
    std::string writeToFile(const std::string& path) override;
    void makeWindow() override;
    QWidget* window() const override;
    bool isDocumentEdited() const override { return m_table.modified(); }

    DbTable& table() { return m_table; }
    QTableWidget* tableView() const { return m_tableView; }
    void Reload();
    void OnDelete();
    void OnCopy();
    void OnCut();
    void OnPaste();
    void SortAndUniqueAction();
    // The table's scroll view on one page of a PDF file (A4, half-inch margins); "" on success,
    // else the reason. OnPrint asks for the file.
    std::string PrintToPdf(const std::string& path);
    void OnPrint();

private:
    std::set<size_t> SelectedRows() const;
    DbTable m_table;
    const char* m_type;
    QMainWindow* m_window = nullptr;
    QTableWidget* m_tableView = nullptr;
    bool m_loading = false;
};
