/*
 * Previews, then commits, whatever is being carried with the pointer. OnRotate and OnMirror change
 * the matrix kept in the view, DrawSprites and DrawRats redraw the carried lists from that matrix,
 * the mark and the pointer, and AdoptThisSpritePosition writes the same result into the objects
 * themselves. Drawing works on copies, so points keep their pick-up coordinates until adoption. A
 * change to how one kind of object is drawn needs the same change in its adoption, or the object
 * jumps when it is placed.
 */
#include "editors/schsprite.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editors/schdraw.h"
#include "editors/schhittest.h"
#include "editors/schselect.h"
#include "editors/schutil.h"
#include "schematic/attributes.h"
#include "schematic/connectivity.h"
#include "schematic/orient.h"

// The matrix is stored row by row and acts on the offset from the mark, so the mark itself stays
// put. With the mark at (10, 10) and the matrix 0, −1, 1, 0, the point (13, 10) has the offset (3,
// 0), which turns to (0, 3) and gives (10, 13).
sPoint SpriteRotatePoint(const SchViewState& view, sPoint q) {
    const int32_t* r = view.m_spriteRot;
    const sPoint m = view.m_spriteMark;
    const int32_t dx = q.x - m.x, dy = q.y - m.y;
    return {r[0] * dx + r[1] * dy + m.x, r[2] * dx + r[3] * dy + m.y};
}

// Continuing that example with p at (20, 10), the turned point (10, 13) shifts by (10, 0) to (20,
// 13). With no turn, a p equal to the mark leaves the point where it was.
sPoint CalcSpritedCoords(const SchViewState& view, sPoint q, sPoint p) {
    const sPoint t = SpriteRotatePoint(view, q);
    return {t.x + p.x - view.m_spriteMark.x, t.y + p.y - view.m_spriteMark.y};
}

namespace {

// The new turn multiplies from the left, so it acts after the turns already gathered: a mirror
// after a rotation flips the object as it is seen now, not as it was picked up.
bool Turn(SchViewState& view, const int32_t* by) {
    if (!(view.m_state & kSchSprites)) return false;
    const SchMatrix r = MatMult(by, view.m_spriteRot);
    std::memcpy(view.m_spriteRot, r.data(), sizeof view.m_spriteRot);
    // A component being placed has its attribute windows laid out again for the new turn; just the
    // first one in the list is treated.
    if ((view.m_state & kSchPlacingComponent) && !view.m_compSprite.empty()) {
        sComp* comp = view.m_compSprite.front();
        LobotimizeAttributeWindowLocations(comp);
        AutoArrangeComponentAttributes2(comp, view.m_spriteRot);
    }
    return true;
}

}  // namespace

bool OnRotate(SchViewState& view) { return Turn(view, XlationR90); }
bool OnMirror(SchViewState& view) { return Turn(view, XlationM0); }

// Moves points in place but leaves the lists, the mark and the matrix as they were, so a second
// call with the same view would apply the turn and the move again.
bool AdoptThisSpritePosition(SchViewState& view, sPoint p) {
    auto move = [&](sPoint& q) { q = CalcSpritedCoords(view, q, p); };
    const char* turn = MirRotStringLookUp(view.m_spriteRot);
    const bool mirrors = IsMirrored(view.m_spriteRot);
    for (sText* t : view.m_textSprite) {
        t->justify = RotatePinJustification(t->justify, turn);
        move(t->pnt);
    }
    auto both = [&](auto& list) {
        for (auto* e : list) {
            move(e->pnt[0]);
            move(e->pnt[1]);
        }
    };
    both(view.m_lineSprite);
    both(view.m_rectSprite);
    both(view.m_circSprite);
    for (sArc* a : view.m_arcSprite) {
        for (sPoint& q : a->pnt) move(q);
        // A mirror reverses the direction in which an arc runs, so its two end points change
        // places to keep the same piece of the curve.
        if (mirrors) std::swap(a->pnt[2], a->pnt[3]);
    }
    both(view.m_wireSprite);
    both(view.m_tapSprite);
    for (sJunct* j : view.m_junctSprite) move(j->pnt);
    for (sFlag* f : view.m_flagSprite) move(f->pnt);
    for (sDataFlag* d : view.m_dataFlagSprite) move(d->pnt);
    if (view.m_state & kSchDragMode) {
        // A rubber band moves its first point when that follows, else its second.
        auto bands = [&](auto& list) {
            for (auto* e : list) move(e->pnt[(e->uflags & kPoint0) ? 0 : 1]);
        };
        bands(view.m_wireRat);
        bands(view.m_lineRat);
        bands(view.m_rectRat);
        bands(view.m_circRat);
        // Each arc point has its own flag bit, kPoint0 shifted by its index, so several points of
        // one arc can follow the pointer while the others stay.
        for (sArc* a : view.m_arcRat)
            for (int i = 0; i < 4; ++i)
                if (a->uflags & (kPoint0 << i)) move(a->pnt[i]);
    }
    bool changed = false;
    for (sComp* c : view.m_compSprite) {
        if ((c->uflags & kAttributeOnly) && c->spritedWindow) {
            sTextWindow& w = c->spritedWindow->window;
            // The window is stored in the component's own axes while the pointer moves in sheet
            // axes, so the displacement goes back through the component's rotation before it is
            // added. The sprite matrix is applied to the justification but not to the position,
            // just as DrawSprites shows it.
            const sPoint d = InverseRotatePoint(
                {p.x - view.m_spriteMark.x, p.y - view.m_spriteMark.y}, c->rotation);
            w.pnt.x += d.x;
            w.pnt.y += d.y;
            // The stored code is first taken to how it looks on the sheet, then turned with the
            // sprite, then traded for the code that looks like that under the component's
            // unchanged orientation.
            w.justify = LookUpJustificationToGetThis(
                RotatePinJustification(RotateJustification(w.justify, c->mirRotStr), turn),
                c->mirRotStr);
        } else {
            // Elements 4 and 5 hold the component's position, 0 to 3 its orientation. The position
            // moves like any other point; the orientation is multiplied by the sprite's turn.
            sPoint t{c->rotation[4], c->rotation[5]};
            move(t);
            const SchMatrix m = MatMult(view.m_spriteRot, c->rotation);
            std::memcpy(c->rotation, m.data(), sizeof(int32_t) * 4);
            c->rotation[4] = t.x;
            c->rotation[5] = t.y;
            // Must follow the matrix update, since the string is looked up from the new
            // orientation.
            std::snprintf(c->mirRotStr, sizeof c->mirRotStr, "%s", MirRotStringLookUp(c->rotation));
            changed = true;
        }
        CalcComponentBoundingBox(c, false);
    }
    // Presence in a list is enough, even if p equals the mark and nothing has moved. Texts, drawn
    // shapes and moved attribute windows don't raise the result.
    changed |= !view.m_flagSprite.empty() || !view.m_wireSprite.empty() ||
               !view.m_tapSprite.empty() || !view.m_wireRat.empty() ||
               !view.m_junctSprite.empty() || !view.m_dataFlagSprite.empty();
    return changed;
}

// ---- Drawing what follows the pointer --------------------------------------------------------

// New wires are held level or plumb (Shift inverts it); nothing in the program changes it.
static constexpr bool OrthoSnapOn = true;

void DrawRats(Canvas& canvas, const SchDrawContext& ctx, SchViewState& view, sPoint p,
              bool shiftHeld) {
    SchDrawer d(canvas, ctx);
    const CanvasColor wireColor = d.TableColor(0), graphicColor = d.TableColor(2);
    auto moved = [&](sPoint q) { return CalcSpritedCoords(view, q, p); };
    const bool wireMode = view.m_state & kSchDrawingWires;
    for (const sWire* w : view.m_wireRat) {
        sPoint a = w->pnt[0], b = w->pnt[1];
        if (w->uflags & kPoint0) a = moved(a);
        else b = moved(b);
        // The snap holds while Shift is up. The longer extent wins: a wire from (0, 0) to (30, 10)
        // becomes level and ends at (30, 0), while equal extents make it plumb.
        if (wireMode && (OrthoSnapOn != shiftHeld)) {
            view.m_orthosnapped = true;
            if (std::abs(b.y - a.y) < std::abs(b.x - a.x)) b.y = a.y;
            else b.x = a.x;
        } else {
            view.m_orthosnapped = false;
        }
        if (w->isBus || (wireMode && view.m_wireRat.size() == 1)) d.DrawThickLine(a, b, &wireColor);
        else d.DrawLine(a, b, 0, &wireColor);
    }
    auto twoPoint = [&](const auto& list, auto draw) {
        for (const auto* e : list) {
            sPoint a = e->pnt[0], b = e->pnt[1];
            if (e->uflags & kPoint0) a = moved(a);
            else b = moved(b);
            d.DrawAnchor(a);
            d.DrawAnchor(b);
            draw(a, b, e->style);
        }
    };
    twoPoint(view.m_lineRat, [&](sPoint a, sPoint b, int s) { d.DrawLine(a, b, s, &graphicColor); });
    twoPoint(view.m_rectRat,
             [&](sPoint a, sPoint b, int s) { d.DrawRect(a, b, s, &graphicColor, nullptr); });
    twoPoint(view.m_circRat, [&](sPoint a, sPoint b, int s) { d.DrawCircle(a, b, s, &graphicColor); });
    for (const sArc* a : view.m_arcRat) {
        sPoint q[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = (a->uflags & (kPoint0 << i)) ? moved(a->pnt[i]) : a->pnt[i];
            d.DrawAnchor(q[i]);
        }
        d.DrawArc(q, a->style, &graphicColor, false);
    }
}

void DrawSprites(Canvas& canvas, const SchDrawContext& ctx, SchViewState& view, sPoint p,
                 bool shiftHeld, double frameWidth, double frameHeight) {
    // Stored before anything is drawn because the cross hair at the end is placed from it.
    view.m_sprite = p;
    SchDrawer d(canvas, ctx);
    auto moved = [&](sPoint q) { return CalcSpritedCoords(view, q, p); };
    const char* turn = MirRotStringLookUp(view.m_spriteRot);
    for (const sText* t : view.m_textSprite) {
        sText copy = *t;
        copy.justify = RotatePinJustification(t->justify, turn);
        copy.pnt = moved(t->pnt);
        d.DrawAnchor(copy.pnt);
        d.DrawTextBlock(copy);
    }
    const CanvasColor textColor = d.TableColor(0);
    for (const sComp* c : view.m_compSprite) {
        if ((c->uflags & kAttributeOnly) && c->spritedWindow) {
            const sTextWindow& w = c->spritedWindow->window;
            const sPoint at = MapPoint(c->rotation, w.pnt);
            const sPoint shown{at.x + p.x - view.m_spriteMark.x, at.y + p.y - view.m_spriteMark.y};
            d.DrawAnchor(shown);
            d.DrawText(shown, ShownAttributeText(c, c->spritedWindow),
                       RotatePinJustification(RotateJustification(w.justify, c->mirRotStr), turn),
                       &textColor, 2);
            continue;
        }
        // A copy with its own attribute records, so that laying its windows out leaves the
        // component itself alone.
        sComp copy = *c;
        copy.attribute = static_cast<sAttribute*>(
            CloneRam(c->attribute, size_t(c->nAttributes) * sizeof(sAttribute)));
        const sPoint t = moved({c->rotation[4], c->rotation[5]});
        const SchMatrix m = MatMult(view.m_spriteRot, c->rotation);
        std::memcpy(copy.rotation, m.data(), sizeof(int32_t) * 4);
        copy.rotation[4] = t.x;
        copy.rotation[5] = t.y;
        std::snprintf(copy.mirRotStr, sizeof copy.mirRotStr, "%s", MirRotStringLookUp(copy.rotation));
        const sSymbol* sym = ComponentSymbol(c);
        // A two-pin part being placed has the windows of its turned copy arranged afresh on each
        // draw; without a symbol this is skipped.
        if ((view.m_state & kSchPlacingComponent) && sym && sym->nPins == 2) {
            LobotimizeAttributeWindowLocations(&copy);
            AutoArrangeComponentAttributes(&copy, true);
        }
        d.DrawComponent(&copy);
        std::free(copy.attribute);
    }
    const CanvasColor wireColor = d.TableColor(0), junctColor = d.TableColor(1),
                      graphicColor = d.TableColor(2);
    for (const sWire* w : view.m_wireSprite) {
        if (w->isBus) d.DrawThickLine(moved(w->pnt[0]), moved(w->pnt[1]), &wireColor);
        else d.DrawLine(moved(w->pnt[0]), moved(w->pnt[1]), 0, &wireColor);
    }
    for (const sLine* l : view.m_lineSprite)
        d.DrawLine(moved(l->pnt[0]), moved(l->pnt[1]), l->style, &graphicColor);
    for (const sRect* r : view.m_rectSprite)
        d.DrawRect(moved(r->pnt[0]), moved(r->pnt[1]), r->style, &graphicColor, nullptr);
    for (const sCircle* c : view.m_circSprite)
        d.DrawCircle(moved(c->pnt[0]), moved(c->pnt[1]), c->style, &graphicColor);
    for (const sArc* a : view.m_arcSprite) {
        sPoint q[4];
        for (int i = 0; i < 4; ++i) q[i] = moved(a->pnt[i]);
        // The points aren't swapped here as they are on adoption; the mirror is passed as a flag
        // instead, so the stored order stays untouched.
        d.DrawArc(q, a->style, &graphicColor, IsMirrored(view.m_spriteRot));
    }
    for (const sTap* t : view.m_tapSprite) {
        sTap copy = *t;
        copy.pnt[0] = moved(t->pnt[0]);
        copy.pnt[1] = moved(t->pnt[1]);
        d.DrawTap(copy);
    }
    if (!view.m_junctSprite.empty()) {
        d.SetFillColor(junctColor);
        d.SetColor(junctColor);
        for (const sJunct* j : view.m_junctSprite) d.DrawJunction({j->uflags, moved(j->pnt)});
    }
    const CanvasColor unconnColor = d.TableColor(9), white{255, 255, 255, 255};
    const int half = FontSize / 8;
    for (const sFlag* f : view.m_flagSprite) {
        sFlag copy = *f;
        copy.pnt = moved(f->pnt);
        copy.wireDir = RotateWireTerm(f->wireDir, view.m_spriteRot);
        d.DrawFlag(copy);
        if (f->unconnected)
            d.DrawRect({copy.pnt.x - half, copy.pnt.y - half}, {copy.pnt.x + half, copy.pnt.y + half},
                       0, &unconnColor, &white);
    }
    for (const sDataFlag* f : view.m_dataFlagSprite) {
        sDataFlag copy = *f;
        copy.pnt = moved(f->pnt);
        copy.wireDir = RotateWireTerm(f->wireDir, view.m_spriteRot);
        d.DrawDataFlag(copy);
    }
    if (view.m_state & (kSchDrawingWires | kSchDragMode | kSchDrawingArc | kSchDrawingCircle |
                        kSchDrawingRect | kSchDrawingLine))
        DrawRats(canvas, ctx, view, p, shiftHeld);
    if (view.m_state & kSchDrawingWires) {
        // The cross hair through the pointer across the whole frame.
        const CanvasPoint at = d.Map(view.m_sprite);
        canvas.SetPen(d.TableColor(5), ctx.penWidth, CanvasPenStyle::Dash);
        canvas.DrawLine(0, at.y, frameWidth, at.y);
        canvas.DrawLine(at.x, 0, at.x, frameHeight);
    }
}
