// The symbol preview of the component browser: one library symbol drawn as it will look when
// placed (shapes, texts, pins with their names, attribute windows with sample texts), fitted
// on every change; dragged to pan, the wheel zooms about the pointer, the space bar fits.
#pragma once

#include <QWidget>

#include <string>

struct sSymbol;

class SelectComponentView : public QWidget {
public:
    explicit SelectComponentView(QWidget* parent = nullptr);
    // The symbol shown (null shows nothing); fits it.
    void SetSymbol(const sSymbol* sym);
    int64_t symbolIndex() const { return m_symIdx; }
    // The sample text of an attribute window of the shown symbol.
    std::string AttributeString(int32_t id) const;
    // Zoom by amount about a point of the view (negative zooms in); refused at the limits.
    void DoMagnify(double amount, QPointF at);
    bool autoScale() const { return m_AutoScale; }
    double visibleWidth() const { return m_Xmax - m_Xmin; }
    double visibleHeight() const { return m_Ymax - m_Ymin; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    const sSymbol* Sym() const;
    QPointF Map(double x, double y) const { return {x * m_mx + m_bx, y * m_my + m_by}; }
    int64_t m_symIdx = -1;
    const sSymbol* m_tmp = nullptr;  // a symbol outside the table
    double m_mx = 1, m_my = -1, m_bx = 0, m_by = 0;
    double m_Xmin = 0, m_Xmax = 1, m_Ymin = 0, m_Ymax = 1;
    double m_XminLimit = 0, m_XmaxLimit = 1, m_YminLimit = 0, m_YmaxLimit = 1;
    bool m_AutoScale = true;
    QPointF m_mouseDragLocation;
};
