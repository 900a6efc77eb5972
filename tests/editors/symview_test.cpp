// The symbol editor's view logic driven by scripted pointer and key events, without a window.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "editors/symelements.h"
#include "editors/symview.h"
#include "editors_env.h"
#include "foundation/miscutil.h"
#include "schematic/asyfile.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"

namespace {

// A window stand-in: counts beeps, keeps the messages and refits the view on every redraw as
// a window of 800 by 600 points would.
struct Host : SymViewHost {
    // Null until the editor around it is built, which is why Redraw checks it.
    SymbolEditor* view = nullptr;
    int beeps = 0;
    std::vector<std::string> alerts;
    std::vector<SymSheet> sheets;
    void Beep() override { ++beeps; }
    void Alert(const char* m) override { alerts.push_back(m); }
    void Redraw() override {
        if (view) view->Fit(800, 600);
    }
    // The sheet is only recorded. A test plays the user's part and hands the sheet's result to the
    // view itself, as NewPin does.
    void OpenSheet(SymSheet sheet, void*) override { sheets.push_back(sheet); }
};

// The writer needs a FILE, so the symbol goes through a temporary one. Comparing these bytes
// compares what a save would produce, including the order of the elements.
std::string AsyBytes(const sSymbol* sym) {
    FILE* f = std::tmpfile();
    WriteASCIIsymbol(f, sym);
    const std::string s = edtest::FileText(f);
    std::fclose(f);
    return s;
}

// One editor on its own symbol; events are given in symbol units and mapped to view points.
struct Editor {
    // The symbol and the host must be declared before the view: members are built in this order,
    // and the view is given the addresses of both.
    sSymbol sym{};
    Host host;
    SymbolEditor view{&sym, &host};
    Editor() {
        sym.version = 4;
        sym.type = kSymBlock;
        host.view = &view;
        // The first fit has to come before any event, since MapX and MapY need a scale. Later
        // redraws refit through the host.
        view.Fit(800, 600);
    }
    ~Editor() { DestroyOneSymbol(&sym); }
    double X(double x) const { return view.MapX(x); }
    double Y(double y) const { return view.MapY(y); }
    void Move(sPoint p, uint32_t mods = 0) { view.MouseMoved(X(p.x), Y(p.y), mods); }
    // The point is mapped again for the release, because the press may redraw and so change the
    // scale. Using the press's view point could then land on another symbol point.
    void Click(sPoint p, uint32_t mods = 0) {
        view.MouseDown(X(p.x), Y(p.y), mods);
        view.MouseUp(X(p.x), Y(p.y), mods);
    }
    void Drag(sPoint a, sPoint b, uint32_t mods = 0) {
        view.MouseDown(X(a.x), Y(a.y), mods);
        view.MouseDragged(X(b.x), Y(b.y), mods);
        view.MouseUp(X(b.x), Y(b.y), mods);
    }
    void Key(int key, uint32_t mods = 0) { view.KeyDown(key, mods); }
    // Goes the way of a user: the key starts the mode, the filled record stands for the sheet's
    // result, and the click drops the pin. The record's name is freed before the click, so the
    // view has to keep a copy of its own. The pointer is moved first so that the pin appears at
    // the target.
    void NewPin(const char* name, uint32_t order, sPoint at, int32_t justify = 1) {
        Key('p');
        sPin data{};
        SetPinName(&data, name);
        data.spiceOrder = order;
        data.justify = justify;
        data.offset = 8;
        Move(at);
        view.SpriteUpNewPin(data);
        FreePinNames(&data, 1);
        Click(at);
    }
};

// Function keys have consecutive codes, so F9 is F1 + 8. It undoes, and with Shift it redoes.
constexpr int kF9 = kSymKeyF1 + 8;

TEST(SymView, EmptySymbolShowsFixedRangeAndSnapsHalvesAway) {
    Editor e;
    double x0, x1, y0, y1;
    e.view.ShownRange(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x0, -64);
    EXPECT_EQ(x1, 64);
    EXPECT_EQ(y0, -64);
    EXPECT_EQ(y1, 64);
    EXPECT_FALSE(e.view.AutoScale());
    // -2 lies halfway between -4 and 0 on a step of 4 and goes away from zero. The plain
    // InverseMap below takes -0.5 to 0 instead.
    EXPECT_EQ(e.view.Snap(4, e.X(-2), e.Y(0)).x, -4);
    EXPECT_EQ(e.view.InverseMap(e.X(-0.5), e.Y(0)).x, 0);
    // The first element does not refit; the space key does.
    e.Key('l');
    e.Click({0, 0});
    // This end lies far outside the shown 64, so an automatic refit would show up in the check
    // after Escape.
    e.Click({400, 0});
    e.Key(kSymKeyEscape);
    e.view.ShownRange(&x0, &x1, &y0, &y1);
    EXPECT_EQ(x1, 64);
    e.Key(' ');
    e.view.ShownRange(&x0, &x1, &y0, &y1);
    EXPECT_GT(x1, 400);
}

TEST(SymView, ZoomOutStopsAtFiveTimesTheBox) {
    Editor e;
    e.Key('w');
    e.Click({-40, -40});
    e.Click({40, 40});
    e.Key(' ');  // fits to the box -40..40
    // 200 large wheel steps are far more than needed to reach the stop. The pointer is at the
    // centre of the 800 by 600 view, so both sides grow equally.
    for (int i = 0; i < 200; ++i) e.view.ScrollWheel(1000, 400, 300, 0, 0, 800, 600);
    double x0, x1, y0, y1;
    e.view.ShownRange(&x0, &x1, &y0, &y1);
    // The box is 80 wide and the limit is 5 * 80 = 400, that is 160 more on each side.
    EXPECT_DOUBLE_EQ(x0, -40 - 160);
    EXPECT_DOUBLE_EQ(x1, 40 + 160);
}

TEST(SymView, LinesChainBeepOnZeroLengthAndEscapeRemovesTheFollowingOne) {
    Editor e;
    e.Key('l');
    e.Click({0, 0});
    // A segment without length is refused with a beep and keeps following the pointer, so the next
    // click can still finish it.
    e.Click({0, 0});
    EXPECT_EQ(e.host.beeps, 1);
    e.Click({32, 0});
    e.Click({32, 32});
    EXPECT_EQ(e.sym.nLines, 3u);  // two segments and the one that follows
    e.Key(kSymKeyEscape);
    ASSERT_EQ(e.sym.nLines, 2u);
    EXPECT_EQ(e.view.State(), 0u);
    EXPECT_EQ(e.sym.line[1].pnt[0].x, 32);
    EXPECT_EQ(e.sym.line[1].pnt[1].y, 32);
    // Each placed segment of a chain is an undo step of its own.
    e.Key(kF9);
    EXPECT_EQ(e.sym.nLines, 1u);
    e.Key(kF9, kModShift);
    EXPECT_EQ(e.sym.nLines, 2u);
}

TEST(SymView, RectangleByDragAndDegenerateCornerBeeps) {
    Editor e;
    e.Key('w');
    e.view.MouseDown(e.X(0), e.Y(0), 0);
    // The drag has width but no height, so the release cannot finish the rectangle. It does so
    // silently: the beep counted below comes from the click at (0, 24), which has no width.
    e.view.MouseDragged(e.X(20), e.Y(0), 0);
    e.view.MouseUp(e.X(20), e.Y(0), 0);  // same y: keeps following
    EXPECT_EQ(e.sym.rect[0].uflags & kFloating, kFloating);
    e.Click({0, 24});
    EXPECT_EQ(e.host.beeps, 1);
    e.Click({24, 24});
    EXPECT_EQ(e.sym.rect[0].uflags, 0u);
    EXPECT_EQ(e.sym.rect[0].style, ASYlineType);
}

TEST(SymView, ArcTakesFourClicksAndRefusesTheCentre) {
    Editor e;
    e.Key('a');
    e.Click({-16, -16});
    e.Click({16, 16});
    // The first two clicks set the box, the next two the start and the end. The centre gives no
    // direction for either, and an end equal to the start leaves no arc. Each refusal beeps and
    // waits for another click at the same stage.
    e.Click({0, 0});  // centre as start
    EXPECT_EQ(e.host.beeps, 1);
    e.Click({16, 0});
    e.Click({0, 0});  // centre as end
    e.Click({16, 0});  // end equal to start
    EXPECT_EQ(e.host.beeps, 3);
    e.Click({-16, 0});
    ASSERT_EQ(e.sym.nArcs, 1u);
    EXPECT_EQ(e.sym.arc[0].uflags, 0u);
    EXPECT_EQ(e.sym.arc[0].pnt[3].x, -16);
}

TEST(SymView, UndoHistoryKeeps699StepsAndRedoEndsCleanly) {
    Editor e;
    e.Key('l');
    // The first click just starts the chain, so 350 clicks make 349 segments.
    for (int i = 0; i < 350; ++i) {
        e.Click({4 * i, 0});
    }
    e.Key(kSymKeyEscape);
    // 351 single lines bring the total to 700 edits, one more than the history can take back.
    // Escape ends each chain, so the segment still following is not counted.
    for (int i = 0; i < 351; ++i) {
        e.Key('l');
        e.Click({4 * i, 8});
        e.Click({4 * i, 12});
        e.Key(kSymKeyEscape);
    }
    int undone = 0;
    while (e.view.CanUndo()) {
        e.Key(kF9);
        ++undone;
    }
    EXPECT_EQ(undone, 699);
    // Past the end of the history the view shows a message and leaves the symbol as it is.
    e.Key(kF9);
    ASSERT_EQ(e.host.alerts.size(), 1u);
    EXPECT_EQ(e.host.alerts[0], "Nothing to Undo");
    int redone = 0;
    while (e.view.CanRedo()) {
        e.Key(kF9, kModShift);
        ++redone;
    }
    EXPECT_EQ(redone, 699);
    // The edit that could not be undone stayed in place throughout, so redoing 699 steps brings
    // back all 700 lines.
    EXPECT_EQ(e.sym.nLines, 349u + 351u);
    e.Key(kF9, kModShift);
    EXPECT_EQ(e.host.alerts.back(), "Nothing to Redo");
    // A new edit after an undo makes redo impossible.
    e.Key(kF9);
    e.Key('w');
    e.Click({0, 100});
    e.Click({8, 108});
    EXPECT_FALSE(e.view.CanRedo());
    EXPECT_TRUE(e.view.IsModified());
}

TEST(SymView, NewPinsSnapTo16AndRefuseAnOccupiedPoint) {
    Editor e;
    // On the pin grid of 16, -30 goes to -32 and 6 goes to 0.
    e.NewPin("A", 1, {-30, 6}, 1);
    ASSERT_EQ(e.sym.nPins, 1u);
    EXPECT_EQ(e.sym.pin[0].pnt.x, -32);
    EXPECT_EQ(e.sym.pin[0].pnt.y, 0);
    EXPECT_EQ(e.view.State(), 0u);
    e.NewPin("B", 2, {-32, 0});
    EXPECT_EQ(e.host.alerts.back(), "There's already a pin at that location.");
    // The refused pin still follows the pointer, so it can be dropped elsewhere; Escape discards
    // it.
    EXPECT_EQ(e.view.State(), kSymNewPin | kSymSprites);
    e.Key(kSymKeyEscape);
    EXPECT_EQ(e.sym.nPins, 1u);
    e.NewPin("A", 3, {32, 0}, 1);  // same name: raised on the drop
    EXPECT_STREQ(PinName(e.sym.pin[1]), "A1");
}

TEST(SymView, PlacedTextUndoesInOneStep) {
    Editor e;
    // The key just asks for the sheet; the text comes into being when PlaceNewText delivers the
    // sheet's result.
    e.Key('t');
    EXPECT_EQ(e.host.sheets.back(), SymSheet::kNewText);
    e.Move({10, 10});
    e.view.PlaceNewText("", 1);  // nothing placed
    EXPECT_EQ(e.sym.nTexts, 0u);
    e.view.PlaceNewText("note", 1);
    // The modifier makes the step 1, so x = 21 is kept as it is.
    e.Click({21, 9}, kModOption);  // step 1 with a modifier
    ASSERT_EQ(e.sym.nTexts, 1u);
    EXPECT_EQ(e.sym.text[0].pnt.x, 21);
    // Creating the text and dropping it count as one edit.
    e.Key(kF9);
    EXPECT_EQ(e.sym.nTexts, 0u);
}

TEST(SymView, DeleteModeStaysAndSparesHiddenWindows) {
    Editor e;
    SetSymbolAttribute(&e.sym, ATTR_VALUE, "v");
    // The hidden window's anchor lies inside the box dragged below, so its survival is due to its
    // being hidden, not to its position.
    e.sym.attribute[0].window = {0, {0, 0}, -1};
    e.Key('l');
    e.Click({-8, 0});
    e.Click({8, 0});
    e.Key(kSymKeyEscape);
    e.Key(kSymKeyF1 + 4);
    e.Drag({-20, -20}, {20, 20});
    EXPECT_EQ(e.sym.nLines, 0u);
    EXPECT_EQ(e.sym.nAttributes, 1u);
    // Deleting does not end the mode; Escape does.
    EXPECT_EQ(e.view.State(), kSymDelete);
    e.Key(kSymKeyEscape);
    EXPECT_EQ(e.view.State(), 0u);
}

TEST(SymView, RightClickOpensTheSheetOfWhatIsHit) {
    Editor e;
    e.Key('l');
    e.Click({-16, 0});
    e.Click({16, 0});
    // While a line is being drawn, the right button ends the drawing: the following segment goes,
    // the placed one stays, and no sheet opens.
    e.view.RightMouseDown(e.X(0), e.Y(0));  // drawing: only resets
    EXPECT_EQ(e.view.State(), 0u);
    EXPECT_EQ(e.sym.nLines, 1u);
    EXPECT_TRUE(e.host.sheets.empty());
    e.view.RightMouseDown(e.X(0), e.Y(0));
    ASSERT_EQ(e.host.sheets.size(), 1u);
    EXPECT_EQ(e.host.sheets[0], SymSheet::kLineStyle);
    // Nothing lies at (0, 40), so the general menu is opened.
    e.view.RightMouseDown(e.X(0), e.Y(40));
    EXPECT_EQ(e.host.sheets[1], SymSheet::kContextMenu);
}

TEST(SymView, KeysThatDoNothing) {
    Editor e;
    e.Key(kSymKeyF1);
    e.Key(kSymKeyF1 + 2);
    e.Key('z');
    EXPECT_EQ(e.view.State(), 0u);
    // Unlike the keys above, which are ignored silently, a turn is a known command that has
    // nothing to act on.
    e.Key('r', kModCommand);  // a turn with nothing following beeps
    EXPECT_EQ(e.host.beeps, 1);
}

// The whole drawing script; its file is compared with the reviewed one.
TEST(SymView, ScriptedSymbolMatchesTheExpectedFile) {
    Editor e;
    SetSymbolAttribute(&e.sym, ATTR_PREFIX, "X");
    // A chain of lines.
    e.Key('l');
    e.Click({-32, -48});
    e.Click({32, -48});
    e.Click({32, 48});
    e.Click({-32, 48});
    e.Key(kSymKeyEscape);
    ASSERT_EQ(e.sym.nLines, 3u);
    // An arc, a rectangle by dragging.
    e.Key('a');
    e.Click({-16, -16});
    e.Click({16, 16});
    e.Click({16, 0});
    e.Click({-16, 0});
    e.Key('w');
    // The press sets one corner and the release the opposite one, so a drag replaces two clicks.
    e.Drag({-24, -40}, {24, -24});
    e.Key(kSymKeyEscape);
    // Pins with names and orders.
    e.NewPin("A1", 1, {-64, -16}, 1);
    e.NewPin("A2", 2, {-64, 16}, 1);
    // Attribute windows.
    e.Key(kSymKeyF1 + 1);
    e.Move({0, -64});
    e.view.PlaceAttributeWindow(ATTR_INSTNAME);
    e.Click({0, -64});
    e.Move({0, 64});
    e.view.PlaceAttributeWindow(ATTR_VALUE);
    e.Click({0, 64});
    // Dropping an attribute window leaves the view in move mode, not in the idle state that a new
    // pin leaves behind.
    EXPECT_EQ(e.view.State(), kSymMove);
    // Copy pins A1 and A2 below themselves: they become A3 and A4.
    e.Key(kSymKeyF1 + 5);
    // The box from x = -72 to -56 encloses the two pins at x = -64 and nothing of the drawing,
    // which starts at x = -32.
    e.Drag({-72, -24}, {-56, 24});
    ASSERT_EQ(e.view.State(), kSymCopy | kSymSprites);
    e.Move({-64, 64});
    e.Click({-64, 64});
    ASSERT_EQ(e.sym.nPins, 4u);
    // A1 and A2 are both taken, so the first copy becomes A3 and the second, finding that taken
    // too, A4. The orders run on in the same way.
    EXPECT_STREQ(PinName(e.sym.pin[2]), "A3");
    EXPECT_STREQ(PinName(e.sym.pin[3]), "A4");
    EXPECT_EQ(e.sym.pin[2].spiceOrder, 3u);
    EXPECT_EQ(e.sym.pin[3].spiceOrder, 4u);
    // Drag one end of the second line.
    e.Key(kSymKeyF1 + 7);
    // This small box holds just the corner (32, 48), so the second line is caught by one end and
    // its other end must stay at y = -48.
    e.Drag({28, 44}, {36, 52});
    ASSERT_EQ(e.view.State(), kSymDrag | kSymSprites);
    e.Move({40, 56});
    e.Click({40, 56});
    EXPECT_EQ(e.sym.line[1].pnt[0].y, -48);
    EXPECT_EQ(e.sym.line[1].pnt[1].x, 40);  // moved by the pointer's 8 from the mark (32, 48)
    EXPECT_EQ(e.sym.line[1].pnt[1].y, 56);
    // Pick up the arc and mirror it.
    e.Key(kSymKeyF1 + 6);
    // The point lies on the arc, which is needed to pick it up; its centre would miss.
    e.Click({0, -16});
    ASSERT_EQ(e.view.State(), kSymMove | kSymSprites);
    e.Key('e', kModCommand);
    e.Move({8, -16});
    e.Click({8, -16});
    e.Key(kSymKeyEscape);
    // Undo has to change the bytes and redo has to bring back exactly these, before the result is
    // compared with the stored file.
    const std::string before = AsyBytes(&e.sym);
    e.Key(kF9);
    EXPECT_NE(AsyBytes(&e.sym), before);
    e.Key(kF9, kModShift);
    const std::string written = AsyBytes(&e.sym);
    EXPECT_EQ(written, before);
    // Binary mode keeps the line ends as they are in the file, since the comparison is byte for
    // byte.
    std::ifstream in(edtest::FixtureDir() + "/symscript.asy", std::ios::binary);
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(written, expected.str());
    // On a mismatch the whole symbol is printed, so that it can be compared with the expected
    // file.
    if (written != expected.str()) std::fprintf(stderr, "%s", written.c_str());
}

TEST(SymView, MirroredArcKeepsItsSideOfTheChord) {
    Editor e;
    e.Key('a');
    e.Click({-16, -16});
    e.Click({16, 16});
    e.Click({16, 0});
    e.Click({-16, 0});  // from the angle of (-16, 0) up to that of (16, 0): the upper half
    // The y axis points down here, so y = -16 is the upper half. Hit tests tell the halves apart,
    // which the end points alone cannot.
    EXPECT_NE(MousedArc(&e.sym, {0, -16}), nullptr);
    EXPECT_EQ(MousedArc(&e.sym, {0, 16}), nullptr);
    e.Key(kSymKeyF1 + 6);
    e.Click({0, -16});
    // Mirroring moves the start from (16, 0) to (-16, 0) and also reverses the sense of the arc.
    // With the ends left like that, the same points would describe the lower half.
    e.Key('e', kModOption);
    e.Click({0, -16});
    // Mirrored about x = 0 with its ends swapped back: still the upper half.
    EXPECT_EQ(e.sym.arc[0].pnt[2].x, 16);
    EXPECT_EQ(e.sym.arc[0].pnt[3].x, -16);
    EXPECT_NE(MousedArc(&e.sym, {0, -16}), nullptr);
    EXPECT_EQ(MousedArc(&e.sym, {0, 16}), nullptr);
}

TEST(SymView, CopyModeTurnCarriesOverToTheNextSelection) {
    Editor e;
    e.Key('l');
    e.Click({0, 0});
    e.Click({32, 0});
    e.Key(kSymKeyEscape);
    e.Key(kSymKeyF1 + 5);
    e.Click({16, 0});
    // The turn is applied to the copy in hand and remembered by the mode.
    e.Key('r', kModCommand);
    e.Click({16, 0});
    EXPECT_EQ(e.sym.nLines, 2u);
    EXPECT_EQ(e.sym.line[1].pnt[0].x, e.sym.line[1].pnt[1].x);  // turned upright
    // The flat original and the upright copy both pass through (16, 0); on equal distance the
    // first line, the original, is picked. No turn is given this time, yet its copy comes out
    // upright.
    e.Click({16, 0});
    e.Click({16, 0});
    ASSERT_EQ(e.sym.nLines, 3u);
    EXPECT_EQ(e.sym.line[2].pnt[0].x, e.sym.line[2].pnt[1].x);
}

TEST(SymView, MoveBetweenWindowsTakesTheSelectionAlong) {
    Editor a, b;
    a.Key('l');
    a.Click({0, 0});
    a.Click({32, 0});
    a.Click({32, 32});
    a.Key(kSymKeyEscape);
    a.Key(kSymKeyF1 + 6);
    a.Drag({-8, -8}, {40, 40});
    ASSERT_TRUE(a.view.GotSomethingForADifferentSymbol());
    // The selection hangs on the pointer of the receiving view, so that pointer is set before the
    // paste.
    b.view.SetPointer(b.X(16), b.Y(16));
    b.view.PasteFromDifferentView(&a.view);
    // The lines leave the source as soon as they are pasted, before they are dropped in the
    // target.
    EXPECT_EQ(a.sym.nLines, 0u);
    EXPECT_EQ(b.sym.nLines, 2u);
    EXPECT_EQ(b.view.State(), kSymMove | kSymSprites);
    b.Click({16, 16});
    EXPECT_EQ(b.sym.line[0].uflags, 0u);
    // Each view has its own history, so a move between two views takes one undo in each: this one
    // removes the lines here, the other brings them back there.
    b.Key(kF9);
    EXPECT_EQ(b.sym.nLines, 0u);
    a.Key(kF9);
    EXPECT_EQ(a.sym.nLines, 2u);
    // Nothing picked up: nothing pasted.
    Editor c;
    c.view.PasteFromDifferentView(&a.view);
    EXPECT_EQ(c.sym.nLines, 0u);
}

TEST(SymView, CopiedPinIntoAnotherWindowGetsARaisedName) {
    Editor a, b;
    a.NewPin("A1", 1, {0, 0});
    b.NewPin("A1", 1, {64, 0});
    a.Key(kSymKeyF1 + 5);
    a.Click({0, 0});
    // The name and the order are made unique against the receiving symbol, where A1 and order 1
    // exist already. The source keeps its pin, since this is a copy.
    b.view.PasteFromDifferentView(&a.view);
    b.Click({0, 32});
    ASSERT_EQ(b.sym.nPins, 2u);
    EXPECT_STREQ(PinName(b.sym.pin[1]), "A2");
    EXPECT_EQ(b.sym.pin[1].spiceOrder, 2u);
    EXPECT_EQ(a.sym.nPins, 1u);
}

TEST(SymView, NextFreeSymbolName) {
    edtest::TempDir dir;
    char old[1024];
    // Free names are looked for in the working directory. It belongs to the whole process, so it
    // is noted here and restored at the end for the tests that follow.
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir((dir / "").c_str()), 0);
    DString name;
    NextNewSymbolName(&name);
    EXPECT_STREQ(name.str(), "Symbol1.asy");
    { std::ofstream("Symbol1.asy"); }  // empty: not taken
    NextNewSymbolName(&name);
    EXPECT_STREQ(name.str(), "Symbol1.asy");
    { std::ofstream("Symbol1.asy") << "Version 4\r\n"; }
    // The unnamed stream above is closed at the end of its statement, so its bytes are in the file
    // by the time the name is looked up.
    NextNewSymbolName(&name);
    EXPECT_STREQ(name.str(), "Symbol2.asy");
    ASSERT_EQ(chdir(old), 0);
}

}  // namespace

namespace {

// Every shipped symbol reads, goes through the editor's undo copy and a reset, and writes back
// byte for byte.
TEST(SymLibrary, EveryShippedSymbolSavesBackUnchanged) {
    int count = 0;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(edtest::LibraryDir())) {
        if (entry.path().extension() != ".asy") continue;
        const std::string path = entry.path().string();
        std::ifstream in(path, std::ios::binary);
        std::stringstream original;
        original << in.rdbuf();
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        // Each file gets a new editor, so nothing carries over from one symbol to the next.
        Editor e;
        ReadSymbol(f, &e.sym, true);
        std::fclose(f);
        // The snapshot is a copy of the symbol as read. Undo puts that copy back, so whatever the
        // copy lost would be missing from the bytes written below.
        e.view.HistorySnapShot();
        e.Key(kSymKeyEscape);
        e.view.Fit(800, 600);
        e.Key(kF9);  // back to the snapshot: the same symbol
        EXPECT_EQ(AsyBytes(&e.sym), original.str()) << path;
        ++count;
    }
    // Without a lower bound, a directory with no symbols in it would pass.
    EXPECT_GT(count, 20);
}

}  // namespace
