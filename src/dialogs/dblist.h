// The list documents of the binary component databases (capacitors, inductors and ferrite
// beads, resistors): the records as table rows, cell edits validated and formatted per column,
// rows deleted, copied and pasted as tab-separated text, sorted by a clicked column and by the
// sort-and-unique command. Widget-free; dialogs/qt/dbdocument.h shows it.
#pragma once

#include "cmpdb/compdb.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

enum class DbKind { Capacitor, Inductor, Resistor };

class DbTable {
public:
    explicit DbTable(DbKind kind) : m_kind(kind) {}
    ~DbTable();
    DbTable(const DbTable&) = delete;
    DbTable& operator=(const DbTable&) = delete;

    DbKind kind() const { return m_kind; }
    // Decodes a whole file's data; false (and *why) when it does not decode.
    bool Read(const uint8_t* data, size_t size, std::string* why);
    // The encoded records.
    std::vector<uint8_t> Write() const;
    size_t Count() const;
    // Rows: the records and one empty row for a new record.
    size_t Rows() const { return Count() + 1; }
    int Columns() const;
    const char* ColumnTitle(int column) const;
    std::string Cell(size_t row, int column) const;
    // A typed cell: false (the platform beeps) when refused. The empty row first becomes a
    // record, also when the entry is then refused.
    bool SetCell(size_t row, int column, const std::string& text);
    // The selected rows (the empty row ignored).
    void Delete(const std::set<size_t>& rows);
    std::string Copy(const std::set<size_t>& rows) const;
    // False (beep) without a selection or without one valid record in the text.
    bool Paste(const std::string& text, const std::set<size_t>& rows);
    // The text holds enough tabs for one record.
    bool IsValidPaste(const std::string& text) const;
    // A header click: the column's key first (or reversed) and the rows sorted.
    void ClickColumn(int column);
    // Duplicates removed, then sorted; the message of what went ("" when nothing).
    std::string SortAndUnique();
    bool modified() const { return m_isModified; }

private:
    std::array<char**, 8> Fields(size_t row) const;  // the row's texts in column order
    size_t FieldCount() const { return size_t(Columns()); }
    void ReleaseRow(size_t row);
    void AppendEmpty();
    DbKind m_kind;
    std::vector<sCap> m_caps;
    std::vector<sInd> m_inds;
    std::vector<sRes> m_ress;
    bool m_isModified = false;
};
