// The editing modes driven as the view drives them, on a small sheet: two resistors whose
// pins touch, a capacitor, a slanted wire, a labelled output and a ground. The view maps
// sheet units one to one onto view points, so pointer positions are sheet points.
#include <cstring>
#include <string>
#include <vector>

#include "editors/schedit.h"
#include "editors/schkeys.h"
#include "editors/schplace.h"
#include "editors/schselect.h"
#include "editors/schsprite.h"
#include "editors/schdrawcontext.h"
#include "editors/schhittest.h"
#include "foundation/recordcanvas.h"
#include "editors_env.h"
#include "schematic/ascfile.h"
#include "schematic/connectivity.h"
#include "schematic/netlist.h"
#include "editors/schdraw.h"
#include "schematic/attributes.h"
#include "schematic/schutil.h"

namespace {

using edtest::AscBytes;
using edtest::FileText;

// Joins a freshly loaded sheet, a view and an editor for one test, so no test sees another's
// edits. Member order matters: the editor is built from the view, and the sheet, declared first,
// is destroyed last, after the view that points to it.
struct Session {
    edtest::Sheet sheet = edtest::LoadSheet("edit.asc");
    SchViewState view;
    SchEditor editor{view, edtest::FixtureDir()};
    std::string saved;

    Session() {
        view.m_sch = sheet.get();
        view.my = 1.0;
        // Left true, this flag can make the editor ignore a press that comes soon after the view's
        // creation, and the first click of a test would be lost.
        view.m_justCreated = false;
        // The bytes of the untouched sheet, against which aborts and complete undos are compared.
        saved = AscBytes(sheet.get());
    }
    sSchematic* sch() { return sheet.get(); }
    // A press and release at one point with no drag between them. The effects both calls return
    // are dropped, so tests that check beeps or status call the editor directly.
    void Click(double x, double y) {
        editor.MouseDown({x, y}, 1, 0);
        editor.MouseUp({x, y}, 0);
    }
    // Sends a single drag event straight to the far corner, then releases there. The release point
    // matters afterwards: whatever was picked up is carried by its offset from this corner, not
    // from the box's centre.
    void Box(double x0, double y0, double x1, double y1) {
        editor.MouseDown({x0, y0}, 1, 0);
        editor.MouseDragged({x1, y1}, 0);
        editor.MouseUp({x1, y1}, 0);
    }
    // Undo gives the bytes before the last step back, redo the bytes after it.
    void ExpectUndoRedo(const std::string& before) {
        const std::string after = AscBytes(sch());
        // A step that changed nothing would make the comparisons below meaningless. The assertion
        // returns from this helper only, and the calling test runs on.
        ASSERT_NE(after, before);
        editor.Undo();
        EXPECT_EQ(AscBytes(sch()), before);
        editor.Redo();
        EXPECT_EQ(AscBytes(sch()), after);
    }
    // Matches both ends exactly and in either order. A wire that covers the same stretch but is
    // longer, or split in two, does not count.
    bool HasWire(sPoint a, sPoint b) {
        for (uint32_t i = 0; i < sch()->nWires; ++i) {
            const sWire& w = sch()->wire[i];
            auto same = [](sPoint p, sPoint q) { return p.x == q.x && p.y == q.y; };
            if ((same(w.pnt[0], a) && same(w.pnt[1], b)) || (same(w.pnt[0], b) && same(w.pnt[1], a)))
                return true;
        }
        return false;
    }
    // Looks for wires whose ends coincide, which a drag can leave behind when an inserted wire is
    // never stretched.
    bool HasZeroLengthWire() {
        for (uint32_t i = 0; i < sch()->nWires; ++i) {
            const sWire& w = sch()->wire[i];
            if (w.pnt[0].x == w.pnt[1].x && w.pnt[0].y == w.pnt[1].y) return true;
        }
        return false;
    }
    // Gives a pointer into the sheet's component array, or null when no name matches; case counts.
    // Tests assert the result before using it where a missing part is the likely failure.
    const sComp* Comp(const char* name) {
        for (uint32_t i = 0; i < sch()->nComps; ++i)
            if (std::strcmp(GetComponentName(&sch()->comp[i]), name) == 0) return &sch()->comp[i];
        return nullptr;
    }
};

// A box picks R1 up and a press drops it. Two kinds of wire follow: the one already on pin A is
// stretched, and a new one bridges the gap that opens at pin B.
TEST(SchEdit, DraggingAPartInsertsAWireAtTheTouchingPinAndStretchesItsWires) {
    Session s;
    ASSERT_TRUE(s.sch());
    s.editor.EnterMode(SchCommand::DragMode, {0, 0});
    // Around R1's body only: R2's pin A touches R1's pin B at (16, 96).
    s.Box(-20, -4, 70, 100);
    ASSERT_TRUE(s.view.m_state & kSchSprites);
    ASSERT_EQ(s.view.m_compSprite.size(), 1u);
    // The mark is the box's centre on the grid; the sprites keep its offset from the pointer.
    EXPECT_EQ(s.view.m_spriteMark.x, 32);
    EXPECT_EQ(s.view.m_spriteMark.y, 48);
    // The box was released at (70, 100), so this press is a move of 64 to the right, four grid
    // steps. R1's pins go from (16, 16) and (16, 96) to (80, 16) and (80, 96).
    s.editor.MouseDown({70 + 64, 100}, 1, 0);
    EXPECT_EQ(s.view.m_state, kSchDragMode);
    EXPECT_TRUE(s.HasWire({16, 96}, {80, 96}));   // the inserted wire
    EXPECT_TRUE(s.HasWire({80, 16}, {208, 0}));   // the stretched wire
    EXPECT_STREQ(s.Comp("R1")->mirRotStr, "R0");
    // Entry 4 of the matrix is the x offset. R1 starts at 0, so it equals the distance moved.
    EXPECT_EQ(s.Comp("R1")->rotation[4], 64);
    s.ExpectUndoRedo(s.saved);
}

// Until the part moves, a wire inserted at the touching pins has both ends at (16, 96). Aborting
// has to take it out again, whichever value the second argument of ClearViewState has.
TEST(SchEdit, AnAbortedDragLeavesNoZeroLengthWire) {
    for (bool renetlist : {false, true}) {
        Session s;
        s.editor.EnterMode(SchCommand::DragMode, {0, 0});
        s.Box(-20, -4, 70, 100);
        ASSERT_TRUE(s.view.m_state & kSchSprites);
        s.editor.ClearViewState(true, renetlist);
        EXPECT_FALSE(s.HasZeroLengthWire()) << renetlist;
        EXPECT_EQ(AscBytes(s.sch()), s.saved);
    }
}

TEST(SchEdit, ADragDroppedWhereItStartedLeavesTheSheetAsItWas) {
    Session s;
    s.editor.EnterMode(SchCommand::DragMode, {0, 0});
    s.Box(-20, -4, 70, 100);
    // The same point at which the box was released, so the move is zero and the drop must add
    // nothing.
    s.editor.MouseDown({70, 100}, 1, 0);
    EXPECT_FALSE(s.HasZeroLengthWire());
    EXPECT_EQ(AscBytes(s.sch()), s.saved);
}

TEST(SchEdit, ASlantedWireGrabbedInDragModeBendsAtTheClick) {
    Session s;
    s.editor.EnterMode(SchCommand::DragMode, {0, 0});
    // Halfway along the wire: x is 16 + 96 = 112 and y is 16 - 8 = 8. The mark is on the grid of
    // 16, so its y becomes 16 while the 112 stays.
    s.Click(112, 8);  // on the wire from (16, 16) to (208, 0)
    ASSERT_TRUE(s.view.m_state & kSchSprites);
    // The grabbed wire has become two, one from each old end to the bend. Both follow the pointer
    // at the bend and keep their outer ends.
    EXPECT_EQ(s.view.m_wireRat.size(), 2u);
    EXPECT_EQ(s.view.m_spriteMark.x, 112);
    EXPECT_EQ(s.view.m_spriteMark.y, 16);
    s.editor.MouseDown({144, 48}, 1, 0);
    EXPECT_TRUE(s.HasWire({16, 16}, {144, 48}));
    EXPECT_TRUE(s.HasWire({144, 48}, {208, 0}));
    // The straight wire must be gone; left in place, it would join the same two ends beside the
    // bent pair.
    EXPECT_FALSE(s.HasWire({16, 16}, {208, 0}));
    s.ExpectUndoRedo(s.saved);

    // Escape before the drop gives the grabbed wire back unbent.
    Session t;
    t.editor.EnterMode(SchCommand::DragMode, {0, 0});
    t.Click(112, 8);
    t.editor.KeyDown(kKeyEscape, 0, 0);
    EXPECT_EQ(t.view.m_state, 0u);
    EXPECT_EQ(AscBytes(t.sch()), t.saved);
}

TEST(SchEdit, DuplicatesTakeTheNextFreeNames) {
    Session s;
    s.editor.EnterMode(SchCommand::DuplicateMode, {0, 0});
    // R2 is only partly inside the box, and a body must lie inside it whole to be chosen.
    s.Box(-20, -20, 260, 100);  // R1 and C1, not R2
    ASSERT_TRUE(s.view.m_state & kSchSprites);
    ASSERT_EQ(s.view.m_compSprite.size(), 2u);
    // The copies have their new names as soon as they are picked up, before any drop. R1 and R2
    // are taken, which gives R3, and C1 is taken, which gives C2.
    EXPECT_STREQ(GetComponentName(s.view.m_compSprite[0]), "R3");
    EXPECT_STREQ(GetComponentName(s.view.m_compSprite[1]), "C2");
    // The box ended at x 260, so the copies land 320 to the right of their originals, twenty grid
    // steps.
    s.editor.MouseDown({260 + 320, 100}, 1, 0);
    ASSERT_TRUE(s.Comp("R3") && s.Comp("C2") && s.Comp("R1") && s.Comp("C1"));
    EXPECT_EQ(s.Comp("R3")->rotation[4], s.Comp("R1")->rotation[4] + 320);
    s.ExpectUndoRedo(s.saved);

    // Escape before the drop removes the copies.
    Session t;
    t.editor.EnterMode(SchCommand::DuplicateMode, {0, 0});
    t.Box(-20, -20, 260, 100);
    // The copies are already in the sheet while they follow the pointer, so Escape has to delete
    // them and not merely forget them.
    t.editor.KeyDown(kKeyEscape, 0, 0);
    EXPECT_EQ(AscBytes(t.sch()), t.saved);
}

// Copying a label makes the label array grow while wires refer to names by pointer. The test
// checks that the names can still be read through the wires while the copy is in the air.
TEST(SchEdit, DuplicatingTheOnlyLabelKeepsEveryNetName) {
    Session s;
    s.editor.EnterMode(SchCommand::DuplicateMode, {0, 0});
    s.Box(300, 60, 308, 68);  // the label OUT alone
    ASSERT_EQ(s.view.m_flagSprite.size(), 1u);
    // The wire ending at the label still names OUT, now in the grown label array.
    bool named = false;
    // Compares the text and not the address, since the storage may have moved. A wire's net can be
    // null and is tested first.
    for (uint32_t i = 0; i < s.sch()->nWires; ++i)
        named |= s.sch()->wire[i].net && std::strcmp(s.sch()->wire[i].net, "OUT") == 0;
    EXPECT_TRUE(named);
    s.editor.MouseDown({304, 164}, 1, 0);
    // The sheet's own two labels, OUT and the ground, plus the copy. No further copy follows the
    // pointer after the drop.
    EXPECT_EQ(s.sch()->nFlags, 3u);
    s.ExpectUndoRedo(s.saved);
}

TEST(SchEdit, NextLowestNameFillsTheFirstGap) {
    Session s;
    // The sheet has R1 and R2: a new resistor is R3; a name in any case counts.
    EXPECT_EQ(NextLowestName(s.sch(), s.Comp("R1")), "R3");
    // Renames R2, which leaves R1 and r4. The lowest free number is then 2, and the lower case r4
    // still counts as a resistor's name.
    SetComponentName(&s.sch()->comp[1], "r4");
    EXPECT_EQ(NextLowestName(s.sch(), s.Comp("R1")), "R2");
    // A prefix of any length is kept whole.
    const std::string longPrefix(300, 'Q');
    SetComponentName(&s.sch()->comp[0], (longPrefix + "7").c_str());
    // The trailing 7 is cut off, and with no other name sharing the prefix the count starts at 1.
    EXPECT_EQ(NextLowestName(s.sch(), &s.sch()->comp[0]), longPrefix + "1");
}

TEST(SchEdit, ADroppedLabelReplacesTheOneUnderIt) {
    Session s;
    // Puts a ground exactly on the label OUT. One point can hold one label, so the drop must
    // remove OUT within the same undo step.
    s.editor.PlaceLabel("0", 0, {304, 64});
    ASSERT_EQ(s.view.m_state, kSchSprites | kSchPlacingLabel);
    s.editor.MouseDown({304, 64}, 1, 0);
    // The next ground follows the pointer at once.
    EXPECT_EQ(s.view.m_state, kSchSprites | kSchPlacingLabel);
    s.editor.KeyDown(kKeyEscape, 0, 0);
    // Counted after Escape, so the ground that followed the pointer is gone. The position is part
    // of the test because the sheet has another ground elsewhere.
    int grounds = 0, outs = 0;
    for (uint32_t i = 0; i < s.sch()->nFlags; ++i) {
        const sFlag& f = s.sch()->flag[i];
        grounds += std::strcmp(f.name, "0") == 0 && f.pnt.x == 304 && f.pnt.y == 64;
        outs += std::strcmp(f.name, "OUT") == 0;
    }
    EXPECT_EQ(grounds, 1);
    EXPECT_EQ(outs, 0);
    s.ExpectUndoRedo(s.saved);
}

// 2000 characters of one, two and three bytes in UTF-8.
std::string LongUtf8Name() {
    static const char* const kChars[] = {"a", "\xc3\xa9", "\xd0\xb6", "\xe2\x82\xac"};
    std::string name;
    // Four characters take 1 + 2 + 2 + 3 = 8 bytes, so 500 rounds give 4000 bytes. The mixed
    // widths mean that a cut at a fixed byte count could also split a character.
    for (int i = 0; i < 2000; ++i) name += kChars[i % 4];
    return name;
}

// A label of any length is placed, connected, drawn, netlisted, saved and read back whole,
// and undone and redone.
TEST(SchEdit, ALongLabelNameIsKeptWholeEverywhere) {
    Session s;
    const std::string name = LongUtf8Name();
    s.editor.PlaceLabel(name, 0, {304, 64});
    ASSERT_EQ(s.view.m_state, kSchSprites | kSchPlacingLabel);
    s.editor.MouseDown({304, 64}, 1, 0);
    s.editor.KeyDown(kKeyEscape, 0, 0);
    const sSchematic* sch = s.sch();
    ASSERT_EQ(sch->nFlags, 2u);  // it replaced OUT
    EXPECT_EQ(sch->flag[1].name, name);
    int onLabel = 0;
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].pnt[0].x == 304 || sch->wire[i].pnt[1].x == 304) {
            // Both sides are char pointers, so this compares addresses: the wire must share the
            // label's storage, not hold an equal copy.
            EXPECT_EQ(sch->wire[i].net, sch->flag[1].name);  // the label's own storage
            ++onLabel;
        }
    EXPECT_EQ(onLabel, 1);

    const std::string bytes = AscBytes(sch);
    EXPECT_NE(bytes.find("FLAG 304 64 " + name + "\n"), std::string::npos);
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // The reader starts at the file's current position, which is the end after writing.
    std::rewind(f);
    bool missing = false;
    // Reads the saved bytes back as a second sheet, owned by the test and separate from the one in
    // the session.
    edtest::Sheet again(ReadSchematic(f, edtest::FixtureDir().c_str(), &missing, false));
    std::fclose(f);
    ASSERT_TRUE(again);
    EXPECT_EQ(AscBytes(again.get()), bytes);  // byte for byte

    RecordingCanvas canvas;
    SchDrawContext ctx;
    RedrawSchematic(canvas, ctx, s.sch(), 800, 600, false);
    int drawn = 0;
    // Looks for recorded text calls that end with the name. The size test comes first because the
    // unsigned subtraction would wrap for a shorter call.
    for (const std::string& call : canvas.Calls("Text"))
        drawn += call.size() > name.size() && call.compare(call.size() - name.size(), name.size(), name) == 0;
    EXPECT_EQ(drawn, 1);

    f = std::tmpfile();
    EXPECT_EQ(WriteSpiceNetlist(edtest::FixtureDir().c_str(), f, s.sch()), 0);
    const std::string netlist = FileText(f);
    std::fclose(f);
    // The spaces on both sides show that the name stands as one whole node on its line. Only the
    // first 400 bytes are printed on failure, to keep the message readable.
    EXPECT_NE(netlist.find(" " + name + " "), std::string::npos) << netlist.substr(0, 400);

    s.ExpectUndoRedo(s.saved);

    // An instance name of any length keeps its type letter on the netlist line.
    const std::string longInstance(300, 'q');
    SetComponentName(&s.sch()->comp[1], longInstance.c_str());
    f = std::tmpfile();
    EXPECT_EQ(WriteSpiceNetlist(edtest::FixtureDir().c_str(), f, s.sch()), 0);
    // The name starts with q, not with the resistor's letter, so the line has to open with R and
    // the byte A7 before the whole name.
    EXPECT_NE(FileText(f).find("\nR\xA7" + longInstance + " "), std::string::npos);
    std::fclose(f);
}

// Wires keep pointing at a label's name until the next net-name update; a label renamed or
// deleted before it leaves those pointers readable (the sanitizer build checks the reads).
TEST(SchEdit, WireNetsStayReadableUntilTheUpdateAfterALabelGoes) {
    Session s;
    sSchematic* sch = s.sch();
    sFlag* out = nullptr;
    for (uint32_t i = 0; i < sch->nFlags; ++i)
        if (std::strcmp(sch->flag[i].name, "OUT") == 0) out = &sch->flag[i];
    ASSERT_TRUE(out);
    // The address of the old name is kept because the wires are found by it: those whose net is
    // this very pointer are the ones at risk when the label changes.
    const char* before = out->name;
    std::vector<const sWire*> onOut;
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].net == before) onOut.push_back(&sch->wire[i]);
    ASSERT_FALSE(onOut.empty());
    const std::string longName = LongUtf8Name();
    // The label takes new storage here, while the wires still point at the old. The old name is
    // therefore put aside and not freed.
    SetFlagName(sch, out, longName.c_str());
    for (const sWire* w : onOut) EXPECT_STREQ(w->net, "OUT");
    DeleteByAddress(sch, out);
    for (const sWire* w : onOut) EXPECT_STREQ(w->net, "OUT");
    // One name was retired by the rename, OUT, and one by the deletion, the long name.
    EXPECT_EQ(sch->nRetiredNames, 2u);
    // The update gives every wire its net afresh, and only after that can the retired names be
    // released. Until this call they must stay alive.
    VRKgrandUpdate(sch, false);
    EXPECT_EQ(sch->nRetiredNames, 0u);
    for (uint32_t i = 0; i < sch->nWires; ++i)
        if (sch->wire[i].net) { EXPECT_STRNE(sch->wire[i].net, "OUT"); }
}

TEST(SchEdit, DeleteModePersists) {
    Session s;
    s.editor.EnterMode(SchCommand::DeleteMode, {0, 0});
    // The middle of the wire from (208, 64) to (304, 64), well away from the label at its end, so
    // the click can only mean the wire.
    s.Click(256, 64);  // the wire to OUT
    EXPECT_EQ(s.view.m_state, kSchDeleteMode);
    EXPECT_FALSE(s.HasWire({208, 64}, {304, 64}));
    const std::string afterOne = AscBytes(s.sch());
    s.Click(304, 64);  // the label
    EXPECT_EQ(s.view.m_state, kSchDeleteMode);
    EXPECT_EQ(s.sch()->nFlags, 1u);
    // The helper leaves the second deletion redone, which is why two more undos are needed below
    // to reach the loaded sheet.
    s.ExpectUndoRedo(afterOne);
    s.editor.Undo();
    s.editor.Undo();
    EXPECT_EQ(AscBytes(s.sch()), s.saved);
}

// Placing resistors: each is centred by its pins on the click and named in turn; keys turn
// the one that follows and every later one.
TEST(SchEdit, TurningAndMirroringWhilePlacing) {
    struct Case {
        std::vector<int> keys;  // with Control (Command) held
        const char* orientation;
    };
    // Either case of a letter works, and four turns or two mirrors cancel out. The order counts:
    // turning and then mirroring gives M90, while mirroring and then turning gives M270.
    const Case cases[] = {
        {{}, "R0"}, {{'R'}, "R90"}, {{'r', 'R'}, "R180"}, {{'R', 'R', 'R', 'R'}, "R0"},
        {{'E'}, "M0"}, {{'E', 'e'}, "R0"}, {{'R', 'E'}, "M90"}, {{'E', 'R'}, "M270"},
    };
    for (const Case& c : cases) {
        Session s;
        SchEffects fx = s.editor.PlaceComponent("res", {400, 400});
        ASSERT_EQ(s.view.m_state, kSchSprites | kSchPlacingComponent);
        EXPECT_EQ(fx.status, kRotateStatus);
        for (int key : c.keys) EXPECT_FALSE(s.editor.KeyDown(key, 0, kModCommand).beep);
        // The first press drops R3 and puts R4 on the pointer; the second drops R4 and puts R5
        // there. The keys were pressed once, so R4 shows that the orientation is handed on.
        s.editor.MouseDown({400, 400}, 1, 0);
        s.editor.MouseDown({600, 400}, 1, 0);
        s.editor.KeyDown(kKeyEscape, 0, 0);
        const sComp* r3 = s.Comp("R3");
        const sComp* r4 = s.Comp("R4");
        ASSERT_TRUE(r3 && r4);
        EXPECT_EQ(s.Comp("R5"), nullptr);  // Escape removed the one following the pointer
        EXPECT_STREQ(r3->mirRotStr, c.orientation);
        EXPECT_STREQ(r4->mirRotStr, c.orientation);
        // Turning moves the pins' centre relative to the origin, so the figures are checked only
        // where no key was pressed.
        if (c.keys.empty()) {
            // Pins (16, 16) and (16, 96): the centre (16, 56) on the grid is (16, 48).
            EXPECT_EQ(r3->rotation[4], 400 - 16);
            EXPECT_EQ(r3->rotation[5], 400 - 48);
        }
        // Each drop is one undo step.
        const std::string both = AscBytes(s.sch());
        s.editor.Undo();
        EXPECT_TRUE(s.Comp("R3") && !s.Comp("R4"));
        s.editor.Undo();
        EXPECT_EQ(AscBytes(s.sch()), s.saved);
        s.editor.Redo();
        s.editor.Redo();
        EXPECT_EQ(AscBytes(s.sch()), both);
    }
}

TEST(SchEdit, RotateWithNothingFollowingBeeps) {
    Session s;
    EXPECT_TRUE(s.editor.KeyDown('R', 0, kModCommand).beep);
    EXPECT_EQ(AscBytes(s.sch()), s.saved);
}

// In move mode only the chosen part goes. No wire follows it, and the slanted wire keeps its end
// at (208, 0), where C1's pin used to be.
TEST(SchEdit, MovingWithoutDragLeavesTheWiresBehind) {
    Session s;
    s.editor.EnterMode(SchCommand::MoveMode, {0, 0});
    s.Box(180, -20, 240, 70);  // C1 alone
    ASSERT_EQ(s.view.m_compSprite.size(), 1u);
    EXPECT_TRUE(s.view.m_wireRat.empty());
    // The box was released at y 70, so this is a move of 160 down. C1 starts with a y offset of 0.
    s.editor.MouseDown({240, 70 + 160}, 1, 0);
    EXPECT_TRUE(s.HasWire({16, 16}, {208, 0}));
    EXPECT_EQ(s.Comp("C1")->rotation[5], 160);
    s.ExpectUndoRedo(s.saved);
}

TEST(SchEdit, AWireEndedInEmptySpaceContinuesFromItsEnd) {
    Session s;
    s.editor.EnterMode(SchCommand::DrawWires, {0, 0});
    // On the grid of 16, 500 / 16 = 31.25 goes to 31 and gives 496, and 600 / 16 = 37.5 goes to 38
    // and gives 608.
    s.editor.MouseDown({500, 400}, 1, 0);  // snapped to (496, 400)
    s.editor.MouseDown({600, 400}, 1, 0);  // snapped to (608, 400)
    EXPECT_TRUE(s.HasWire({496, 400}, {608, 400}));
    ASSERT_EQ(s.view.m_wireRat.size(), 1u);  // a dangling end: the next wire starts there
    EXPECT_EQ(s.view.m_wireRat[0]->pnt[0].x, 608);
    // The wire just begun at (608, 400) has no length yet and must go, which leaves the finished
    // wire as the one undo step.
    s.editor.KeyDown(kKeyEscape, 0, 0);
    EXPECT_FALSE(s.HasZeroLengthWire());
    s.ExpectUndoRedo(s.saved);
}

// An end on a label is a connection and not a dangling end, so no new wire starts there. The mode
// itself stays on. The start at y 200 snaps to 208.
TEST(SchEdit, AWireEndedOnALabelStops) {
    Session s;
    s.editor.EnterMode(SchCommand::DrawWires, {0, 0});
    s.editor.MouseDown({304, 200}, 1, 0);
    s.editor.MouseDown({304, 64}, 1, 0);  // the label OUT
    EXPECT_TRUE(s.view.m_wireRat.empty());
    EXPECT_EQ(s.view.m_state, kSchDrawingWires);
    EXPECT_TRUE(s.HasWire({304, 208}, {304, 64})) << AscBytes(s.sch());
}

// Each accepted click ends one line and starts the next at the same point, so while drawing the
// count is the finished lines plus the one on the pointer.
TEST(SchEdit, LinesChainByClicksAndEscapeDropsTheUnfinishedOne) {
    Session s;
    s.editor.EnterMode(SchCommand::DrawLines, {0, 0});
    s.editor.MouseDown({400, 400}, 1, 0);
    s.editor.MouseDown({400, 400}, 1, 0);  // on its own first point: not finished
    EXPECT_EQ(s.sch()->nLines, 1u);
    s.editor.MouseDown({480, 400}, 1, 0);
    s.editor.MouseDown({480, 480}, 1, 0);
    // Two finished lines and the one in progress. The second starts at (480, 400), where the first
    // ended.
    ASSERT_EQ(s.sch()->nLines, 3u);
    EXPECT_EQ(s.sch()->line[1].pnt[0].x, 480);
    EXPECT_EQ(s.sch()->line[1].pnt[1].y, 480);
    s.editor.KeyDown(kKeyEscape, 0, 0);
    EXPECT_EQ(s.sch()->nLines, 2u);
    const std::string two = AscBytes(s.sch());
    // Each finished line is its own undo step, and the line dropped by Escape adds none.
    s.editor.Undo();
    EXPECT_EQ(s.sch()->nLines, 1u);
    s.editor.Undo();
    EXPECT_EQ(AscBytes(s.sch()), s.saved);
    s.editor.Redo();
    s.editor.Redo();
    EXPECT_EQ(AscBytes(s.sch()), two);
}

TEST(SchEdit, DegenerateGraphicsAreIgnoredByClickAndBeepOnRelease) {
    Session s;
    s.editor.EnterMode(SchCommand::DrawRects, {0, 0});
    s.editor.MouseDown({400, 400}, 1, 0);
    s.editor.MouseDown({480, 400}, 1, 0);  // shares the first corner's y: ignored
    EXPECT_EQ(s.view.m_rectRat.size(), 1u);
    // The same flat rectangle, now ended by a drag and release. It is refused again, this time
    // with a beep, and the rectangle stays on the pointer.
    s.editor.MouseDragged({480, 400}, 0);
    EXPECT_TRUE(s.editor.MouseUp({480, 400}, 0).beep);
    EXPECT_EQ(s.view.m_rectRat.size(), 1u);
    s.editor.MouseDown({480, 480}, 1, 0);
    EXPECT_TRUE(s.view.m_rectRat.empty());
    EXPECT_EQ(s.sch()->rect[0].pnt[1].x, 480);

    // An arc: box corners (400, 400) and (480, 480), centre (440, 440).
    s.editor.EnterMode(SchCommand::DrawArcs, {0, 0});
    // The first two clicks set the box and the next two the arc's ends. While kPoint2 is set, the
    // arc still waits for the first of these ends.
    s.editor.MouseDown({400, 400}, 1, 0);
    s.editor.MouseDown({480, 480}, 1, 0);
    s.editor.MouseDown({440, 400}, 1, 0);  // on the centre's x line: refused by click
    ASSERT_EQ(s.view.m_arcRat.size(), 1u);
    EXPECT_TRUE(s.view.m_arcRat[0]->uflags & kPoint2);
    s.editor.MouseDragged({440, 440}, 0);
    EXPECT_TRUE(s.editor.MouseUp({440, 440}, 0).beep);  // the centre itself: refused
    s.editor.MouseDragged({440, 400}, 0);
    EXPECT_FALSE(s.editor.MouseUp({440, 400}, 0).beep);  // by release accepted
    EXPECT_FALSE(s.view.m_arcRat[0]->uflags & kPoint2);
    // This point differs from the centre in both x and y, so a click is enough to accept it and
    // finish the arc.
    s.editor.MouseDown({400, 480}, 1, 0);
    EXPECT_TRUE(s.view.m_arcRat.empty());
    EXPECT_EQ(s.sch()->nArcs, 1u);
}

// The rubber wire is held level or plumb by its last drawing (a tie gives plumb); Shift lets
// it slant, and the click keeps what was drawn.
TEST(SchEdit, TheRubberWireFollowsTheOrthogonalSnapOfItsLastDrawing) {
    for (bool shift : {false, true}) {
        Session s;
        s.editor.EnterMode(SchCommand::DrawWires, {0, 0});
        s.editor.MouseDown({496, 400}, 1, 0);
        SchDrawContext ctx;
        RecordingCanvas canvas;
        // Drawing is not a mere output here: it sets m_orthosnapped and the wire's end, and the
        // next press takes them. Without this call the press would have no snap to follow.
        DrawSprites(canvas, ctx, s.view, {592, 496}, shift, 800, 600);
        EXPECT_EQ(s.view.m_orthosnapped, !shift);
        EXPECT_EQ(canvas.Calls("Line").size() >= 2, true);  // the cross hair at least
        s.editor.MouseDown({592, 496}, 1, 0);
        s.editor.KeyDown(kKeyEscape, 0, 0);
        // The pointer is 96 away in both x and y, a tie, so the held wire runs straight to (496,
        // 496). With Shift it slants to (592, 496).
        EXPECT_EQ(s.HasWire({496, 400}, {496, 496}), !shift);
        EXPECT_EQ(s.HasWire({496, 400}, {592, 496}), shift);
    }
}

// A label carried away from its wire is marked unconnected; carried with it, it is not.
TEST(SchEdit, ALabelCarriedAwayFromItsWireIsMarkedUnconnected) {
    for (SchCommand mode : {SchCommand::MoveMode, SchCommand::DragMode}) {
        Session s;
        s.editor.EnterMode(mode, {0, 0});
        s.Box(300, 60, 308, 68);
        ASSERT_EQ(s.view.m_flagSprite.size(), 1u);
        // In move mode the wire stays behind and the label loses its connection. In drag mode the
        // wire's end travels with the label.
        EXPECT_EQ(s.view.m_flagSprite[0]->unconnected, mode == SchCommand::MoveMode ? 1 : 0);
        SchDrawContext ctx;
        RecordingCanvas canvas;
        DrawSprites(canvas, ctx, s.view, {320, 96}, false, 800, 600);
        // The mark for an unconnected label is the only thing filled here, so no fill at all is
        // expected in drag mode.
        EXPECT_EQ(canvas.Calls("Fill").empty(), mode != SchCommand::MoveMode);
    }
}

TEST(SchEdit, TurningFourTimesOrMirroringTwiceGivesTheIdentity) {
    Session s;
    s.editor.PlaceComponent("res", {400, 400});
    for (int i = 0; i < 4; ++i) s.editor.Rotate();
    // The first four entries are the turning part of the matrix, and 1, 0, 0, 1 leaves a shape as
    // it is. The expected vector is in parentheses because the macro would split its arguments at
    // the commas.
    EXPECT_EQ(std::vector<int32_t>(s.view.m_spriteRot, s.view.m_spriteRot + 4),
              (std::vector<int32_t>{1, 0, 0, 1}));
    s.editor.Mirror();
    s.editor.Mirror();
    EXPECT_EQ(std::vector<int32_t>(s.view.m_spriteRot, s.view.m_spriteRot + 4),
              (std::vector<int32_t>{1, 0, 0, 1}));
}

// A click on a component's value text in move mode moves that text alone, in steps of 1.
TEST(SchEdit, AValueTextMovesAloneInStepsOfOne) {
    Session s;
    sComp* c1 = &s.sch()->comp[2];
    ASSERT_STREQ(GetComponentName(c1), "C1");
    sAttribute* value = GetAttributeByID(c1, ATTR_VALUE);
    ASSERT_TRUE(value);
    int32_t box[4];
    // Works out the text's box on the sheet from its justification and its component, so the test
    // can click its centre without fixed coordinates.
    ASSERT_TRUE(JustifiedAttributeWindow(box, c1, value));
    const double x = (box[0] + box[2]) / 2, y = (box[1] + box[3]) / 2;
    s.editor.EnterMode(SchCommand::MoveMode, {0, 0});
    s.Click(x, y);
    ASSERT_TRUE(s.view.m_state & kSchAttributeWindow);
    EXPECT_EQ(s.editor.SnapSize(0), 1);
    // A copy, since the window moves with the drop.
    const sPoint before = value->window.pnt;
    // Steps of 3 and 5 would be lost on a grid of 8 or 16, so an exact result proves the step of
    // 1.
    s.editor.MouseDown({x + 3, y + 5}, 1, 0);
    EXPECT_EQ(value->window.pnt.x, before.x + 3);
    EXPECT_EQ(value->window.pnt.y, before.y + 5);
    EXPECT_EQ(c1->rotation[4], 192);  // the component stays
    s.ExpectUndoRedo(s.saved);
}

TEST(SchEdit, ARectangleCuttingABodyChoosesNothingOfIt) {
    Session s;
    s.editor.EnterMode(SchCommand::MoveMode, {0, 0});
    // A label is chosen by its point and a component by its whole body. The box holds the ground's
    // point but cuts R2, so only the ground is picked up.
    s.Box(-20, 150, 30, 200);  // the ground and the lower part of R2
    EXPECT_TRUE(s.view.m_compSprite.empty());
    EXPECT_EQ(s.view.m_flagSprite.size(), 1u);
}

// No mode is entered: pressing on a data flag in idle starts the drag and the release ends it,
// unlike parts, which are dropped by a second press.
TEST(SchEdit, ADataFlagClickedInIdleFollowsUntilReleased) {
    Session s;
    s.editor.MouseDown({400, 96}, 1, 0);
    ASSERT_EQ(s.view.m_state, kSchDraggingDataFlag);
    s.editor.MouseDragged({470, 110}, 0);
    const SchEffects fx = s.editor.MouseUp({470, 110}, 0);
    // The flag's reading depends on where it sits, so the release asks for the flags to be
    // evaluated again.
    EXPECT_TRUE(fx.evaluateDataFlags);
    EXPECT_EQ(s.view.m_state, 0u);
    // 470 / 16 = 29.375 goes to 29 and gives 464, and 110 / 16 = 6.875 goes to 7 and gives 112.
    EXPECT_EQ(s.sch()->dataFlag[0].pnt.x, 464);
    EXPECT_EQ(s.sch()->dataFlag[0].pnt.y, 112);
    s.ExpectUndoRedo(s.saved);
}

TEST(SchEdit, ATextIsPlacedOnce) {
    Session s;
    sText record{};
    // Allocated because PlaceText takes the string over and leaves null in the record. A literal
    // could not be handed on in this way.
    record.text = copy(".op");
    record.kind = 1;
    record.justify = 1;
    record.size = 2;
    s.editor.PlaceText(&record, {101, 301});
    EXPECT_EQ(record.text, nullptr);  // the sheet owns the text now
    ASSERT_EQ(s.view.m_state, kSchSprites | kSchPlacingText);
    // On the grid of 8, 203 / 8 = 25.375 goes to 25 and gives 200, and 301 / 8 = 37.625 goes to 38
    // and gives 304. Unlike labels and parts, no further text follows.
    s.editor.MouseDown({203, 301}, 1, 0);  // snapped to 8
    EXPECT_EQ(s.view.m_state, 0u);
    const sText& placed = s.sch()->text[s.sch()->nTexts - 1];
    EXPECT_STREQ(placed.text, ".op");
    EXPECT_EQ(placed.pnt.x, 200);
    EXPECT_EQ(placed.pnt.y, 304);
    const std::string after = AscBytes(s.sch());
    s.editor.MouseDown({300, 300}, 1, 0);  // idle: nothing is placed
    EXPECT_EQ(AscBytes(s.sch()), after);
    s.ExpectUndoRedo(s.saved);
}

TEST(SchEdit, BusTapsPlacedAfterTurningKeepTheTurn) {
    Session s;
    s.editor.PlaceBusTap({400, 400});
    s.editor.Rotate();
    s.editor.MouseDown({400, 400}, 1, 0);
    ASSERT_EQ(s.view.m_tapSprite.size(), 1u);
    // This is the tap that follows after the drop, read before Escape takes it away. It must point
    // the same way as the turned one just placed.
    const sTap* next = s.view.m_tapSprite[0];
    EXPECT_EQ(next->pnt[1].x - next->pnt[0].x, 0);
    EXPECT_EQ(next->pnt[1].y - next->pnt[0].y, 16);
    s.editor.KeyDown(kKeyEscape, 0, 0);
    ASSERT_EQ(s.sch()->nTaps, 1u);
    EXPECT_EQ(s.sch()->tap[0].pnt[1].y - s.sch()->tap[0].pnt[0].y, 16);
}

TEST(SchEdit, TheClickThatOpenedTheWindowIsIgnored) {
    Session s;
    s.view.m_justCreated = true;
    TimeNow(&s.view.m_creationtimeb);
    s.editor.EnterMode(SchCommand::DrawWires, {0, 0});
    // The last argument sets how many seconds after creation a press is still ignored. Hardly any
    // time has passed, so with 60 the press starts no wire.
    s.editor.MouseDown({496, 400}, 1, 0, 60.0);
    EXPECT_TRUE(s.view.m_wireRat.empty());
    // Moves the creation time back instead of waiting. Ten seconds exceed the 0.4 given below, so
    // the press counts and the flag is cleared for good.
    s.view.m_creationtimeb.time -= 10;  // ten seconds later
    s.editor.MouseDown({496, 400}, 1, 0, 0.4);
    EXPECT_EQ(s.view.m_wireRat.size(), 1u);
    EXPECT_FALSE(s.view.m_justCreated);
}

TEST(SchEdit, AZoomBoxOfFivePointsOrLessDoesNotZoom) {
    // The height is 50 in both cases, so the width alone decides: 5 is too small and 6 is enough.
    for (double size : {5.0, 6.0}) {
        Session s;
        s.editor.EnterMode(SchCommand::Zoom, {0, 0});
        s.editor.MouseDown({100, 100}, 1, 0);
        EXPECT_EQ(s.view.m_state, kSchZoomBoxDragged);
        s.editor.MouseDragged({100 + size, 100 + 50}, 0);
        s.editor.MouseUp({100 + size, 100 + 50}, 0);
        EXPECT_EQ(s.view.m_state, 0u);
        // A refused box leaves the automatic scale on, while an accepted one turns it off and sets
        // the limits to the box's corners.
        EXPECT_EQ(s.view.autoScale, size <= 5);
        if (size > 5) {
            EXPECT_EQ(s.view.Xmin, 100);
            EXPECT_EQ(s.view.Xmax, 106);
            EXPECT_EQ(s.view.Ymax, 150);
        }
    }
}

TEST(SchEdit, HiddenTextsAreNeverChosen) {
    // A negative justification hides a text. The same box is drawn both times, so only the sign
    // decides whether the directive is chosen.
    for (int justify : {1, -1}) {
        Session s;
        s.sch()->text[0].justify = justify;
        s.editor.EnterMode(SchCommand::MoveMode, {0, 0});
        s.Box(380, 150, 560, 260);  // around the directive
        EXPECT_EQ(s.view.m_textSprite.size(), justify < 0 ? 0u : 1u);
        if (justify > 0) { EXPECT_EQ(s.editor.SnapSize(0), 8); }  // texts alone move on 8
    }
}

TEST(SchEdit, ASelectionTooLargeForTheListsIsNotPickedUp) {
    // With OUT the box holds 2047 or 2048 labels. The first number is still picked up and the
    // second is refused as a whole, not cut down to fit.
    for (uint32_t extra : {2046u, 2047u}) {
        Session s;
        // The sheet's label OUT plus extra labels at one point, all inside the box.
        const uint32_t n = s.sch()->nFlags;
        ReallocFlags(s.sch(), int(n + extra));
        for (uint32_t i = n; i < n + extra; ++i) {
            SetFlagName(s.sch(), &s.sch()->flag[i], ("N" + std::to_string(i)).c_str());
            s.sch()->flag[i].pnt = {304, 64};
        }
        s.editor.EnterMode(SchCommand::MoveMode, {0, 0});
        s.Box(300, 60, 308, 68);
        EXPECT_EQ((s.view.m_state & kSchSprites) != 0, extra + 1 < 2048) << extra;
        // Leaves the mode in both cases, which shows that a refused selection does not leave the
        // view stuck.
        s.editor.KeyDown(kKeyEscape, 0, 0);
        EXPECT_EQ(s.view.m_state, 0u);
    }
}

TEST(SchEdit, DraggingInWireModePansInsteadOfDrawing) {
    Session s;
    s.view.Xmin = 0;
    s.view.Xmax = 800;
    s.editor.EnterMode(SchCommand::DrawWires, {0, 0});
    s.editor.MouseDown({100, 100}, 1, 0);
    s.editor.MouseDragged({150, 100}, 0);
    // The sheet follows the pointer: dragging 50 to the right lowers both limits by 50 and keeps
    // the width at 800.
    EXPECT_EQ(s.view.Xmin, -50);
    EXPECT_EQ(s.view.Xmax, 750);
    EXPECT_FALSE(s.view.autoScale);
    EXPECT_EQ(s.view.m_wireRat.size(), 1u);  // the wire started by the press stays unfinished
    // The press at 100 snapped to 96. The end is still there, so the drag to 150 went to the
    // panning and not to the wire.
    EXPECT_EQ(s.view.m_wireRat[0]->pnt[1].x, 96);
}

// A click on a wire starts a differential probe; the release on the same net plots its
// voltage, on the ground the same, on another net the difference.
TEST(SchEdit, AProbePressedOnAWireIsDecidedByTheRelease) {
    edtest::TempDir dir;
    auto data = edtest::ReadRawText(dir / "edit.raw",
                                    edtest::AsciiRaw("Transient Analysis", {{"time", "time"},
                                                                            {"V(n001)", "voltage"},
                                                                            {"V(n002)", "voltage"},
                                                                            {"V(out)", "voltage"}}));
    ASSERT_TRUE(data);
    struct Case {
        double x, y;
        const char* expression;
    };
    // The release points lie on the same wire, on the ground and on the slanted wire, whose net is
    // N001. The last gives the difference, with the net of the press first.
    const Case cases[] = {{280, 64, "V(OUT)"}, {16, 176, "V(OUT)"}, {112, 8, "V(OUT,N001)"}};
    for (const Case& c : cases) {
        Session s;
        SchProbeSource source;
        // A borrowed pointer: the data is declared outside the loop and outlives each session that
        // uses it.
        source.data = data.get();
        s.editor.SetProbeSource(source);
        SchEffects fx = s.editor.MouseDown({256, 64}, 1, 0);
        EXPECT_EQ(fx.probeCode, 0);
        EXPECT_EQ(s.view.m_mouseDownNode, "OUT");
        fx = s.editor.MouseDragged({c.x, c.y}, 0);
        // On the net of the press nothing is announced, though a release there still plots its
        // voltage.
        EXPECT_EQ(fx.status, c.x == 112 ? "Release to plot voltage: V(OUT,N001)"
                             : c.x == 16 ? "Release to plot voltage: V(OUT)"
                                         : "");
        fx = s.editor.MouseUp({c.x, c.y}, 0);
        EXPECT_EQ(fx.probeCode, kProbeVoltage);
        EXPECT_EQ(fx.probeExpression, c.expression);
        // The remembered net is cleared, so that the next press starts a new probe.
        EXPECT_TRUE(s.view.m_mouseDownNode.empty());
    }
}

TEST(SchEdit, PointerFeedbackInIdleNamesWhatARightClickEdits) {
    Session s;
    struct Case {
        double x, y;
        SchCursor cursor;
        const char* status;
    };
    const Case cases[] = {
        {304, 64, SchCursor::IBeam, "Right click to edit net flag \"OUT\""},
        {600, 600, SchCursor::Arrow, ""},
    };
    for (const Case& c : cases) {
        const SchEffects fx = s.editor.PointerMoved({c.x, c.y}, 0);
        EXPECT_EQ(fx.cursor, c.cursor) << c.status;
        EXPECT_EQ(fx.status, c.status);
    }
    // With a label following the pointer, the hint about turning takes the place of the one for
    // the flag beneath.
    s.editor.PlaceLabel("0", 0, {304, 64});
    EXPECT_EQ(s.editor.PointerMoved({304, 64}, 0).status, kRotateStatus);
}

// The Control key acts as Command on this platform, which is why the table gives the shortcuts
// with kModCommand. The test calls the key functions alone, with no sheet or editor.
TEST(SchKeys, KeyTableAndLinuxModifiers) {
    EXPECT_EQ(SchModifiersFromQt(0x04000000u), kModCommand);  // Control
    EXPECT_EQ(SchModifiersFromQt(0x08000000u), kModOption);   // Alt
    EXPECT_EQ(SchModifiersFromQt(0x10000000u), kModControl);  // Super
    EXPECT_EQ(SchModifiersFromQt(0x02000000u), kModShift);
    struct Case {
        int key;
        uint32_t mods;
        bool idle;
        SchCommand command;
    };
    // The idle field changes the meaning of some keys: R with kModTurning renumbers in idle but
    // turns what follows the pointer otherwise. Unlisted modifiers also count, so F2 with Shift
    // gives nothing.
    const Case cases[] = {
        {kKeyF2, 0, true, SchCommand::PlaceComponent},
        {kKeyF2, kModShift, true, SchCommand::None},
        {kKeyF3, kModCommand, true, SchCommand::DrawWires},
        {kKeyF9, 0, true, SchCommand::Undo},
        {kKeyF9, kModShift, true, SchCommand::Redo},
        {'z', kModCommand, true, SchCommand::Undo},
        {'Z', kModCommand | kModShift, true, SchCommand::Redo},
        {'z', 0, true, SchCommand::Zoom},
        {'l', 0, true, SchCommand::DrawLines},
        {'L', kModCommand, true, SchCommand::ShowErrorLog},
        {'r', 0, false, SchCommand::None},
        {'r', kModCommand, false, SchCommand::Rotate},
        {'R', kModTurning, true, SchCommand::Renumber},
        {'R', kModTurning, false, SchCommand::Rotate},
        {'e', kModControl, false, SchCommand::Mirror},
        {'g', 0, true, SchCommand::PlaceGround},
        {'g', kModCommand, true, SchCommand::None},
        {kKeySpace, 0, true, SchCommand::ZoomToFit},
        {'c', 0, true, SchCommand::None},  // no key for circles
        {kKeyEscape, kModOption, true, SchCommand::Escape},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SchKeyDown(c.key, 0, c.mods, c.idle).command, c.command) << c.key << " " << c.mods;
    EXPECT_TRUE(SchKeyDown(kKeyEscape, 0, kModOption, true).releaseCaches);
    EXPECT_FALSE(SchKeyDown(kKeyEscape, 0, 0, true).releaseCaches);
    // Find is recognised by the second argument, 41, even when the first is another letter. It
    // still needs Command, as the next line shows.
    EXPECT_EQ(SchKeyDown('x', 41, kModCommand, true).command, SchCommand::Find);
    EXPECT_EQ(SchKeyDown('f', 41, 0, true).command, SchCommand::None);
}

TEST(SchEdit, RenumberingInIdleCanBeUndone) {
    Session s;
    // Leaves a gap after R1, so renumbering has something to change. The name is set directly on
    // the sheet and not through the editor, so it is no undo step, and the bytes to return to are
    // taken after it.
    SetComponentName(&s.sch()->comp[1], "R7");
    const std::string before = AscBytes(s.sch());
    const SchEffects fx = s.editor.KeyDown('R', 0, kModTurning);
    EXPECT_EQ(fx.message, "Resetting Reference Designators");
    s.ExpectUndoRedo(before);
}

}  // namespace
