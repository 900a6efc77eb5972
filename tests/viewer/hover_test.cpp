// The status line and pointer that follow the mouse over a drawn plot.
#include <gtest/gtest.h>

#include <string>

#include "viewerdata.h"

TEST(MouseOverHelp, LabelsAxesCoordinatesAndNothing) {
    ViewFixture f(Transient({{"time", VAR_TIME}, {"V(out)", VAR_VOLTAGE}}, {Ramp(5, 0, 1e-3), Ramp(5, 0, 2)}));
    ASSERT_TRUE(AddTraceToList(f.pane(), f.data.get(), "V(out)"));
    f.view.Autorange();
    StrokeRecorder rec;
    f.view.DrawAll(rec, 640, 400, true);
    const sPane* p = f.pane();
    const ViewRect& r = p->m_plotRect;
    ASSERT_GT(r.width, 0);

    // The trace label stands centred in the strip above the plot.
    const RawView::Hover label = f.view.MouseOverHelp({r.x + r.width / 2, r.Top() + p->m_labelStripHeight / 2});
    EXPECT_EQ(label.status, "Click to attach cursor. Right click to edit V(out).  Control-left click to integrate.");
    EXPECT_EQ(label.pointer, RawView::Pointer::IBeam2);

    const RawView::Hover left = f.view.MouseOverHelp({r.x - 5, r.y + r.height / 2});
    EXPECT_EQ(left.status, "Right-Click to manually enter Left Vertical Axis Limits");
    EXPECT_EQ(left.pointer, RawView::Pointer::LeftAxis);

    const RawView::Hover below = f.view.MouseOverHelp({r.x + r.width / 2, r.y - 5});
    EXPECT_EQ(below.status, "Right-Click to manually enter Horizontal Axis Limits");

    // In the plot: the abscissa and the value of each axis under the pointer.
    const RawView::Hover inside = f.view.MouseOverHelp({r.x + r.width / 2, r.y + r.height / 2});
    EXPECT_EQ(inside.status.rfind("x = ", 0), 0u) << inside.status;
    EXPECT_NE(inside.status.find("    y = "), std::string::npos) << inside.status;
    EXPECT_EQ(inside.pointer, RawView::Pointer::Arrow);

    const RawView::Hover outside = f.view.MouseOverHelp({-50, -50});
    EXPECT_EQ(outside.status, "");
    EXPECT_EQ(outside.pointer, RawView::Pointer::Arrow);

    // A selection tool says only its own hint.
    f.view.m_state |= 0x10;
    EXPECT_EQ(f.view.MouseOverHelp({r.x + r.width / 2, r.y + r.height / 2}).status,
              "Either click on an item or drag a box about multiple items.");
}
