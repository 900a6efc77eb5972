// The one transform through which everything that follows the pointer is drawn and placed:
// the turn or mirror R about the pick-up mark M, then the move from M to the snapped pointer.
#pragma once

#include "editors/schviewstate.h"

// M + R·(q − M).
sPoint SpriteRotatePoint(const SchViewState& view, sPoint q);
// SpriteRotatePoint(q) + (p − M).
sPoint CalcSpritedCoords(const SchViewState& view, sPoint q, sPoint p);
// A further quarter turn, or a mirror, of what follows the pointer; false (the caller beeps)
// when nothing follows it.
bool OnRotate(SchViewState& view);
bool OnMirror(SchViewState& view);
// Places every sprite and rubber band for good at p; true when connectivity may have changed.
bool AdoptThisSpritePosition(SchViewState& view, sPoint p);

class Canvas;
struct SchDrawContext;

// Draws every sprite and rubber band for the snapped pointer point p over the finished sheet
// and records p in m_sprite. shiftHeld inverts the orthogonal snap of a wire being drawn;
// the frame's size (points) bounds the wire-mode cross hair.
void DrawSprites(Canvas& canvas, const SchDrawContext& ctx, SchViewState& view, sPoint p,
                 bool shiftHeld, double frameWidth, double frameHeight);
// The rubber bands alone.
void DrawRats(Canvas& canvas, const SchDrawContext& ctx, SchViewState& view, sPoint p,
              bool shiftHeld);
