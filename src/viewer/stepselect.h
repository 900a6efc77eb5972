// The step selection sheet without its widgets: the table of runs with one column per stepped
// parameter, sorted on up to ten keys, and the rows chosen, which become a pane's run flags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sStepInfo;

// The sort keys shared by every step selection of the process: key 1 the run index, key k
// (2 .. 10) parameter k - 1; negative keys sort descending; earlier keys decide first.
extern int StepSortKeys[10];

class StepSelection {
public:
    // Showing the sheet for a step table and a pane's run flags (null: none, every row is
    // selected). The display order of the last showing stays when the table has the same run
    // and parameter counts; otherwise the keys and the order start afresh.
    void Show(const sStepInfo* info, const uint8_t* flags, uint64_t nflags);
    int Rows() const { return int(m_order.size()); }
    // The run shown in a row (-1 for a row that does not exist).
    int RunOfRow(int row) const;
    // Column 0: the run index; column c (1 .. parameters): parameter c's value ("%g").
    std::string Cell(int row, int column) const;
    // The parameter names in upper case: the titles of columns 1 onwards.
    std::vector<std::string> ColumnTitles() const;
    // A header click: the keys are bumped, the rows re-sorted, the selected runs stay selected.
    void ClickColumn(int column);
    // OK: the selected rows' runs become the flags (all others cleared). "" when done, else the
    // message the sheet shows ("No steps are selected.") while it stays open.
    std::string Confirm(uint8_t* flags, uint64_t nflags) const;
    // The document's step table was replaced while the sheet was open: it ends without change.
    bool Stale(const sStepInfo* current) const { return current != m_info; }

    std::vector<bool> m_selected;  // per row

private:
    const sStepInfo* m_info = nullptr;
    std::vector<int> m_order;  // runs in display order
    int m_orderParams = -1;
    double Value(int run, int param) const;
};
