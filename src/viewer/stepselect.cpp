/*
 * Keeps the runs of a step table in a sorted display order and turns the chosen rows into a pane's
 * run flags. Show comes first, ClickColumn re-sorts, and Confirm writes the flags. m_order maps a
 * row to its run and m_selected is indexed by row, so the two must be rearranged together.
 */
#include "viewer/stepselect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "waveform/stepinfo.h"

int StepSortKeys[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

double StepSelection::Value(int run, int param) const {
    return m_info->values[size_t(run) * size_t(m_info->nParams) + size_t(param)];
}

// A null table or one without values gives zero rows, so RunOfRow returns -1 and Cell stops before
// it touches m_info.
void StepSelection::Show(const sStepInfo* info, const uint8_t* flags, uint64_t nflags) {
    m_info = info;
    const int runs = info && info->values ? std::max(info->nRuns, 0) : 0;
    const int params = info ? info->nParams : 0;
    if (int(m_order.size()) != runs || m_orderParams != params) {
        std::iota(StepSortKeys, StepSortKeys + 10, 1);
        m_order.resize(size_t(runs));
        std::iota(m_order.begin(), m_order.end(), 0);
        m_orderParams = params;
    }
    m_selected.assign(m_order.size(), true);
    if (flags)
        for (size_t row = 0; row < m_order.size(); row++) {
            const uint64_t run = uint64_t(m_order[row]);
            // A run beyond the flags counts as not selected: with 3 flags and 5 runs, runs 3 and 4
            // come up unselected.
            m_selected[row] = run < nflags && flags[run];
        }
}

int StepSelection::RunOfRow(int row) const { return row >= 0 && row < Rows() ? m_order[size_t(row)] : -1; }

std::string StepSelection::Cell(int row, int column) const {
    const int run = RunOfRow(row);
    if (run < 0 || column < 0 || column > m_info->nParams) return "";
    char buf[64];
    if (column == 0)
        std::snprintf(buf, sizeof buf, "%ld", long(run));
    else
        std::snprintf(buf, sizeof buf, "%g", Value(run, column - 1));
    return buf;
}

std::vector<std::string> StepSelection::ColumnTitles() const {
    std::vector<std::string> titles;
    for (int p = 0; m_info && m_info->names && p < m_info->nParams; p++) {
        std::string t = m_info->names[p] ? m_info->names[p] : "";
        for (char& c : t) c = char(std::toupper(static_cast<unsigned char>(c)));
        titles.push_back(t);
    }
    return titles;
}

void StepSelection::ClickColumn(int column) {
    const int key = column >= 1 && m_info && column <= m_info->nParams ? column + 1 : 1;
    int at = -1;
    for (int j = 0; j < 10 && at < 0; j++)
        if (std::abs(StepSortKeys[j]) == key) at = j;
    if (at == 0) {
        StepSortKeys[0] = -StepSortKeys[0];
    } else if (at > 0) {
        // The keys before the clicked one move back a place with their signs: from 1, 2, 3, 4 a
        // click on column 2 (key 3) gives 3, 1, 2, 4, and a second click gives -3, 1, 2, 4.
        std::copy_backward(StepSortKeys, StepSortKeys + at, StepSortKeys + at + 1);
        StepSortKeys[0] = key;
    } else {
        StepSortKeys[0] = key;
    }
    // The selection is held by run during the sort, since row numbers change their meaning.
    std::vector<bool> runSelected(m_order.size(), false);
    for (size_t row = 0; row < m_order.size(); row++) runSelected[size_t(m_order[row])] = m_selected[row];
    const int params = m_info ? m_info->nParams : 0;
    auto less = [&](int a, int b) {
        for (int k : StepSortKeys) {
            const int which = std::abs(k);
            // With two parameters, keys 4 to 10 have no column and are passed over.
            if (which >= 2 && which - 1 > params) continue;
            const double va = which == 1 ? a : Value(a, which - 2), vb = which == 1 ? b : Value(b, which - 2);
            if (va != vb) return k > 0 ? va < vb : va > vb;
        }
        return false;
    };
    std::sort(m_order.begin(), m_order.end(), less);
    for (size_t row = 0; row < m_order.size(); row++) m_selected[row] = runSelected[size_t(m_order[row])];
}

std::string StepSelection::Confirm(uint8_t* flags, uint64_t nflags) const {
    if (!flags) return "";
    // An empty table ends here too, and the flags keep their former values.
    if (std::none_of(m_selected.begin(), m_selected.end(), [](bool b) { return b; })) return "No steps are selected.";
    std::fill(flags, flags + nflags, uint8_t(0));
    for (size_t row = 0; row < m_order.size(); row++)
        if (m_selected[row] && uint64_t(m_order[row]) < nflags) flags[m_order[row]] = 1;
    return "";
}
