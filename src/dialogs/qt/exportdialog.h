// The export of chosen traces of a waveform window's data set to a tab-separated text file.
#pragma once

#include <string>

#include "dialogs/qt/plotdlgbase.h"

class CRawSimDataSet;
class QComboBox;
class QLabel;
class QLineEdit;
class RawView;
class TraceCollectionView;
struct sStepInfo;

class DataExportTool : public PlotSheet {
public:
    explicit DataExportTool(QWidget* owner);
    RawView* m_rawView = nullptr;
    CRawSimDataSet* m_rawSimData = nullptr;
    sStepInfo* m_docSteps = nullptr;  // the document's step table, or null

    void UpdateGUIfromData();
    void UpdateCollection();
    void SetInitialSelections();
    void OnBrowse();
    // sender null does nothing; confirmed: the user has answered the overwrite question yes.
    void OnOK(bool confirmed = false);
    void OnCancel();

    QLineEdit* m_fileField;
    QComboBox* m_format;
    QLabel* m_formatLabel;
    TraceCollectionView* m_collection;
    // The overwrite question (made on first use): Yes 1, No 0.
    PlotSheet* m_theVerifyWantBUSed = nullptr;
};
