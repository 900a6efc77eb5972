// The step selection: which runs of a stepped simulation a pane shows, chosen in a table of the
// runs with a column per stepped parameter, sortable by its headers.
#pragma once

#include <cstdint>

#include "dialogs/qt/plotdlgbase.h"
#include "viewer/stepselect.h"

class QCheckBox;
class QTableWidget;
struct sPane;
struct sStepInfo;

class SelectSteps : public PlotSheet {
public:
    explicit SelectSteps(QWidget* owner);
    sStepInfo** m_info = nullptr;  // the document's step-table pointer
    sPane* m_pane = nullptr;
    int m_paneIdx = 0;
    uint8_t* m_flag = nullptr;  // the pane's run flags, or null
    uint64_t m_Nflag = 0;
    int m_allPanes = -1;  // -1 hides the apply-to-all box, else its state
    const sStepInfo* m_infoOrig = nullptr;

    void UpdateGUIfromData();
    void ClickColumn(int column);
    void OnSelectAll();
    void OnOK();
    void OnCancel() { endSheet(0); }
    // The table was replaced by a new run: the sheet ends without change (true).
    bool EndIfStale();

    QTableWidget* m_tableView;
    QCheckBox* m_applyAll;
    StepSelection m_selection;

private:
    void Fill();
    void SelectionFromTable();
};
