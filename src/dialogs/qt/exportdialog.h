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
class WaveformDocument;
struct sStepInfo;

class DataExportTool : public PlotSheet {
public:
    explicit DataExportTool(QWidget* owner);
    RawView* m_rawView = nullptr;
    CRawSimDataSet* m_rawSimData = nullptr;
    sStepInfo* m_docSteps = nullptr;  // the document's step table, or null
    // The document whose data set and step table these are: a run's end reads them anew
    // while the sheet is open, and the sheet follows.
    const WaveformDocument* m_document = nullptr;

    // Takes the document's present data set and step table and makes the list again from
    // them, keeping what was selected by name. False when the document holds no data now
    // (the sheet ends).
    bool FollowDocument();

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
