// What a schematic document asks of the view in its window: the sheet to show, a redraw, a
// zoom to fit, a return to idle, and the view's state (edited flag, search string, undo
// history). The document holds its view only through this interface.
#pragma once

#include "editors/qt/schematicview.h"
#include "editors/schviewstate.h"

#include <QWidget>

#include <functional>
#include <string>

struct sSchematic;

class SchematicDocView {
public:
    virtual ~SchematicDocView() = default;
    // The widget that goes into the document window.
    virtual QWidget* widget() = 0;
    // The view's state: the sheet (m_sch), m_isModified, m_SearchString, m_AutoScale, undo.
    virtual SchViewState& state() = 0;
    // Shows sch (not owned) from now on.
    virtual void setSchematic(sSchematic* sch) = 0;
    virtual void redraw() = 0;
    virtual void zoomToFit() = 0;
    // Ends the current mode (placing, dragging, ...): the view is idle.
    virtual void quitMode() = 0;
    // Back to idle with the light or the full connectivity update.
    virtual void clearViewState(bool redraw, bool renetlist) = 0;
    // The editing view itself: its commands and the hooks the document fills.
    virtual SchematicView* schematicView() = 0;
    // The sheet drawn offscreen as the view shows it, at the view's size.
    virtual QImage picture() = 0;
    // The sheet fitted onto one page of a PDF file: "" on success, else the reason.
    virtual std::string printToPdf(const std::string& path) = 0;
    // Called once, after the view has drawn its sheet for the first time.
    std::function<void()> firstDrawn;
};

// The schematic view of a document window: the drawing view with the document's interface.
class DocSchematicView : public SchematicView, public SchematicDocView {
public:
    DocSchematicView();
    QWidget* widget() override { return this; }
    SchViewState& state() override { return SchematicView::state(); }
    void setSchematic(sSchematic* sch) override { SchematicView::setSchematic(sch); }
    void redraw() override { redrawAll(); }
    void zoomToFit() override { SchematicView::zoomToFit(); }
    void quitMode() override;
    void clearViewState(bool redraw, bool renetlist) override {
        SchematicView::clearViewState(redraw, renetlist);
    }
    SchematicView* schematicView() override { return this; }
    QImage picture() override;
    std::string printToPdf(const std::string& path) override;
    int m_paints = 0;  // full paints so far

protected:
    void paintEvent(QPaintEvent* event) override;
};
