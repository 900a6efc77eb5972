#include "editors/schsprite.h"

#include <cstdio>
#include <cstring>

#include "editors/schselect.h"
#include "editors/schutil.h"
#include "schematic/attributes.h"
#include "schematic/orient.h"

sPoint SpriteRotatePoint(const SchViewState& view, sPoint q) {
    const int32_t* r = view.m_spriteRot;
    const sPoint m = view.m_spriteMark;
    const int32_t dx = q.x - m.x, dy = q.y - m.y;
    return {r[0] * dx + r[1] * dy + m.x, r[2] * dx + r[3] * dy + m.y};
}

sPoint CalcSpritedCoords(const SchViewState& view, sPoint q, sPoint p) {
    const sPoint t = SpriteRotatePoint(view, q);
    return {t.x + p.x - view.m_spriteMark.x, t.y + p.y - view.m_spriteMark.y};
}

namespace {

bool Turn(SchViewState& view, const int32_t* by) {
    if (!(view.m_state & kSchSprites)) return false;
    const SchMatrix r = MatMult(by, view.m_spriteRot);
    std::memcpy(view.m_spriteRot, r.data(), sizeof view.m_spriteRot);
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
        for (sArc* a : view.m_arcRat)
            for (int i = 0; i < 4; ++i)
                if (a->uflags & (kPoint0 << i)) move(a->pnt[i]);
    }
    bool changed = false;
    for (sComp* c : view.m_compSprite) {
        if ((c->uflags & kAttributeOnly) && c->spritedWindow) {
            sTextWindow& w = c->spritedWindow->window;
            const sPoint d = InverseRotatePoint(
                {p.x - view.m_spriteMark.x, p.y - view.m_spriteMark.y}, c->rotation);
            w.pnt.x += d.x;
            w.pnt.y += d.y;
            w.justify = LookUpJustificationToGetThis(
                RotatePinJustification(RotateJustification(w.justify, c->mirRotStr), turn),
                c->mirRotStr);
        } else {
            sPoint t{c->rotation[4], c->rotation[5]};
            move(t);
            const SchMatrix m = MatMult(view.m_spriteRot, c->rotation);
            std::memcpy(c->rotation, m.data(), sizeof(int32_t) * 4);
            c->rotation[4] = t.x;
            c->rotation[5] = t.y;
            std::snprintf(c->mirRotStr, sizeof c->mirRotStr, "%s", MirRotStringLookUp(c->rotation));
            changed = true;
        }
        CalcComponentBoundingBox(c, false);
    }
    changed |= !view.m_flagSprite.empty() || !view.m_wireSprite.empty() ||
               !view.m_tapSprite.empty() || !view.m_wireRat.empty() ||
               !view.m_junctSprite.empty() || !view.m_dataFlagSprite.empty();
    return changed;
}
