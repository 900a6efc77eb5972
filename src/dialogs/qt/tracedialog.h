// The add-trace dialog and the trace list it shares with the FFT dialogs: the data set's
// variable names narrowed by a name filter, shown as a grid of names; a click on a name (in
// the add-trace dialog) appends it to the expression line, a double click accepts the dialog.
#pragma once

#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/qt/plotdlgbase.h"

class CRawSimDataSet;
class QCheckBox;
class QLabel;
class QLineEdit;

class TraceCollectionView : public QListWidget {
public:
    explicit TraceCollectionView(QWidget* parent = nullptr);
    // The owner's answers: a name that became selected, and a double click on a name.
    std::function<void(const std::string&)> m_clicked;
    std::function<void()> m_onOK;
    // The listed names; each cell is the widest name plus 10 by the tallest plus 5 (at least
    // 50 by 13), measured in the system font of 13 points.
    void SetContent(const std::vector<std::string>& names);
    std::vector<std::string> Content() const;
    std::vector<std::string> SelectedNames() const;
    void SetSelection(const std::vector<bool>& selected);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// The filter field, the wildcard-mode box and the list of one of the trace dialogs: the names
// of the variables from `first` on that pass the filter. The FFT dialogs keep the selection of
// the names that stay listed.
void UpdateCollection(TraceCollectionView* list, CRawSimDataSet* data, const QLineEdit* filter,
                      const QCheckBox* asterisksMatch, uint32_t first, bool keepSelection);

class AddTrace : public PlotSheet {
public:
    explicit AddTrace(QWidget* owner);
    CRawSimDataSet* m_rawSimData = nullptr;
    // The accepted expressions (after OK with code 1) and their count.
    std::vector<std::string> m_results;
    int m_N = 0;

    void UpdateGUIfromData();
    void UpdateCollection();
    void ClickedTrace(const std::string& name);
    void OnOK();
    void OnCancel();
    void DestroyData();

    QLineEdit* m_filter;
    QCheckBox* m_asterisksMatch;
    QLineEdit* m_expressions;
    TraceCollectionView* m_collection;
    QLabel* m_errorText;
    QPushButton* m_cancelButton;
};
