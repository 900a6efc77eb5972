/*
 * Turns a right click on the sheet into a choice of editor, and writes the user's answer back into
 * the schematic records. ClassifyRightClick runs first and only reads; the Apply functions then
 * work on the object it found. They take the undo snapshot before touching a record, because a
 * later one would already hold the change, and they end by marking the view modified. In between
 * they replace heap strings that the records own. The net commands read the point and net name
 * stored in the view by the right click, and CreateOldComp and DestroyOldComp manage one private
 * component copy held in the view.
 */
#include "editors/schrightclick.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "editors/schhittest.h"
#include "editors/schselect.h"
#include "foundation/miscutil.h"
#include "schematic/attrdefs.h"
#include "schematic/attributes.h"
#include "schematic/buses.h"
#include "schematic/connectivity.h"
#include "schematic/netinfo.h"
#include "schematic/orient.h"
#include "schematic/schutil.h"
#include "schematic/symlib.h"

namespace {

bool FileExists(const std::string& path) {
    // Only a regular file counts, so a directory whose name happens to match a symbol is not taken
    // for a schematic.
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Resolve(const char* name, const std::string& dir) {
    // A null result becomes an empty string, which FileExists rejects, so callers need no null
    // test of their own.
    const char* path = HierarchicallyResolveSchematicPath(name, dir.empty() ? nullptr : dir.c_str());
    return path ? path : "";
}

// The light update, or the full one when a name is or was a bus name.
void Update(sSchematic* sch, bool full) {
    // The full update is asked for when the change can affect more than one net, as a bus name
    // does.
    if (full) VRKgrandUpdate(sch, false);
    else VRKpetitUpdate(sch);
}

}  // namespace

// Without a sheet the editor stays None, while an empty spot on a sheet gives ContextMenu; callers
// can tell the two apart.
SchRightClick ClassifyRightClick(const sSchematic* sch, sPoint at) {
    SchRightClick r;
    if (!sch) return r;
    bool editable = false;
    const char* text = WhatIsAtThisPosition(sch, at, &r.kind, &editable, &r.object, &r.attribute,
                                            &r.pin);
    if (!text) {
        r.editor = SchEditorKind::ContextMenu;
        return r;
    }
    r.text = text;
    switch (r.kind) {
        case kHitGraphic:
            r.editor = SchEditorKind::LineStyle;
            // For a graphic the hit test's text is a kind letter, so its first character is all
            // that is kept here.
            r.graphic = *text;
            break;
        case kHitAttribute: r.editor = SchEditorKind::Attribute; break;
        case kHitText: r.editor = SchEditorKind::Text; break;
        case kHitLabel: r.editor = SchEditorKind::NetLabel; break;
        case kHitComponent: r.editor = SchEditorKind::Component; break;
        case kHitNet: r.editor = SchEditorKind::Net; break;
        default: r.editor = SchEditorKind::None; break;  // data flags, taps, ambiguous wires
    }
    return r;
}

std::string BlockSchematicPath(const sComp* comp, const std::string& topDir) {
    // A nonzero SPICE type means the component has a device letter and is therefore no block.
    if (!comp || GetSpiceType(comp) != 0) return "";
    std::string path = Resolve(comp->symbolName, topDir);
    if (FileExists(path)) return path;
    const std::string name = comp->symbolName;
    const size_t dot = name.rfind('.');
    // The first attempt used the symbol name as it is. Only a final ".asy", in either letter case,
    // allows a second one: "amp.asy" is tried again as "amp", whereas "amp.v2" ends here with an
    // empty result.
    if (dot == std::string::npos || strcasecmp(name.c_str() + dot, ".asy") != 0) return "";
    path = Resolve(name.substr(0, dot).c_str(), topDir);
    return FileExists(path) ? path : "";
}

// The tests run from general to special: a part that is not dynamically linked can be edited, then
// the compatible mode frees parts that are not native, and last the instance name is let through.
// A null attribute stands for the component as a whole and gets the dialog.
bool OpensNoEditDialog(const sComp* comp, const sAttribute* attribute) {
    if (!comp || !IsDynamicallyLinkedComponent(comp)) return false;
    if (VRK511 && !IsNativeCorvena(comp)) return false;
    return !attribute || attribute->id != ATTR_INSTNAME;
}

std::string AttributeSheetTitle(const sComp* comp, const sAttribute* attribute) {
    const std::string name = GetComponentName(comp);
    if (attribute && attribute->id == ATTR_INSTNAME)
        return "Enter a new reference designator for " + name;
    // An id without a known name gives an empty word in the prompt, since building a string from a
    // null pointer is not allowed.
    const char* what = attribute ? AttributeNameByID(attribute->id) : nullptr;
    return "Enter a new " + std::string(what ? what : "") + " for " + name;
}

// This is the counterpart of the DeRotateJustification call in ApplyAttributeEdit: the sheet shows
// the turned code and hands back a turned code. The attribute must not be null.
int32_t ShownAttributeJustify(const sComp* comp, const sAttribute* attribute) {
    return RotateJustification(attribute->window.justify, comp->mirRotStr);
}

void ApplyAttributeEdit(SchViewState& view, sComp* comp, sAttribute* attribute,
                        const std::string& text, int32_t justify) {
    view.HistorySnapShot();
    // Taken before the value is replaced, because the edited attribute may be the instance name
    // itself. The test is repeated after the edit, so that both entering and leaving a bus name
    // lead to the full update.
    const bool wasBus = IsBusName(GetComponentName(comp));
    std::free(attribute->value);
    attribute->value = copy(text.c_str());
    sTextWindow& w = attribute->window;
    if (justify < 0) {
        // Hidden, remembering the old placement as its negative.
        w.justify = w.justify == 0 ? -1 : -std::abs(w.justify);
    } else {
        // The stored code is relative to the symbol, while the sheet delivers the one seen on the
        // drawing. If both agree after turning back, the text position is left alone.
        const int32_t code = DeRotateJustification(justify, comp->mirRotStr);
        if (code != w.justify) {
            int32_t before[4], after[4];
            // Both windows are measured with the new value already stored, so the shift makes up
            // for the change of justification and not for a longer or shorter text. If either
            // window cannot be had, the new code stays and the position is not moved.
            const bool had = JustifiedAttributeWindow(before, comp, attribute);
            w.justify = code;
            if (had && JustifiedAttributeWindow(after, comp, attribute)) {
                // Keep the text centred where it was: move by the difference of the centres,
                // turned back into the symbol's frame.
                const sPoint d{(before[0] + before[2] - after[0] - after[2]) / 2,
                               (before[1] + before[3] - after[1] - after[3]) / 2};
                const sPoint back = InverseRotatePoint(d, comp->rotation);
                w.pnt.x += back.x;
                w.pnt.y += back.y;
            }
        }
    }
    Update(view.m_sch, wasBus || IsBusName(GetComponentName(comp)));
    view.m_isModified = true;
}

void ApplyTextEdit(SchViewState& view, sText* text, const std::string& string, int32_t justify,
                   int32_t font, bool directive) {
    view.HistorySnapShot();
    text->justify = justify;
    text->size = font;
    text->kind = directive ? 1 : 0;
    std::free(text->text);
    text->text = copy(string.c_str());
    std::free(text->netText);
    // The net text was derived from the old string. Setting the pointer to null after the free
    // keeps later code from reading or freeing it again.
    text->netText = nullptr;
    VRKpetitUpdate(view.m_sch);
    view.m_isModified = true;
}

void ApplyLabelEdit(SchViewState& view, sFlag* label, const std::string& name, uint32_t port) {
    view.HistorySnapShot();
    label->port = port;
    SetFlagName(view.m_sch, label, name.c_str());
    // A label's name decides which wires belong to one net, so the full update runs here whatever
    // the name is.
    VRKgrandUpdate(view.m_sch, false);
    view.m_isModified = true;
}

void ApplyBlockNavigator(SchViewState& view, sComp* comp, const std::string& reference,
                         const std::string& params, bool referenceVisible, bool paramsVisible) {
    view.HistorySnapShot();
    // Copied into a string of its own, so that the old name is still there for the comparison
    // after SetComponentName has replaced it.
    const std::string before = GetComponentName(comp);
    RemoveAttributeStringByID(comp, ATTR_SPICELINE);
    SetComponentAttribute(comp, ATTR_SPICELINE, params.c_str());
    SetComponentName(comp, reference.c_str());
    for (const auto& [id, shown] : {std::pair{ATTR_INSTNAME, referenceVisible},
                                    std::pair{ATTR_SPICELINE, paramsVisible}}) {
        sAttribute* a = GetAttributeByID(comp, id);
        if (!a) continue;
        // Hiding stores plain -1 and so forgets the old placement, unlike ApplyAttributeEdit.
        // Showing a hidden text therefore gives it the default placement, while a text that is
        // already visible keeps its own.
        if (!shown) a->window.justify = -1;
        else if (a->window.justify < 0) a->window.justify = DefaultWindowJustification(comp, id);
    }
    // Any change of the name beyond letter case asks for the full update: "X1" to "X2" does, "X1"
    // to "x1" does not.
    Update(view.m_sch, strcasecmp(before.c_str(), reference.c_str()) != 0);
    view.m_isModified = true;
}

// Unlike the other write-backs this one runs no connectivity update, as it deals with the layout
// of the texts and not with their values.
void ResetAttributeLayout(SchViewState& view, sComp* comp) {
    view.HistorySnapShot();
    LobotimizeAttributeWindowLocations(comp);
    AutoArrangeComponentAttributes(comp, true);
    view.m_isModified = true;
}

void LabelRightClickedNet(SchViewState& view, const std::string& name, uint32_t port) {
    sSchematic* sch = view.m_sch;
    if (!sch || name.empty()) return;
    view.HistorySnapShot();
    // Growing the array can move it, so the reference to the new last label is taken only
    // afterwards.
    ReallocFlags(sch, int(sch->nFlags + 1));
    sFlag& f = sch->flag[sch->nFlags - 1];
    // The record is cleared before SetFlagName sees it, so that no leftover bytes pass for an old
    // name pointer.
    std::memset(&f, 0, sizeof f);
    f.port = port;
    SetFlagName(sch, &f, name.c_str());
    f.pnt = view.m_rightMouseDownLocation;
    VRKgrandUpdate(sch, false);
    view.m_isModified = true;
}

void PlaceDataFlagAtRightClick(SchViewState& view) {
    sSchematic* sch = view.m_sch;
    if (!sch) return;
    view.HistorySnapShot();
    sDataFlag& d = SchAppend(sch->dataFlag, sch->nDataFlags);
    // The expression is a heap copy because the record owns its strings; a literal could not be
    // freed.
    d.expression = copy("$");
    d.pnt = view.m_rightMouseDownLocation;
    VRKgrandUpdate(sch, false);
    view.m_isModified = true;
}

void MarkAsReferenceRightClickedNet(SchViewState& view,
                                    const std::function<bool(const std::string&)>& plotable) {
    const std::string& net = view.m_rightMouseDownNode;
    // The order of the tests matters: an empty function object must be caught before the call,
    // which would otherwise throw. For a net "out" the question asked is "V(out)".
    if (IsDatumGround(net.c_str()) || !plotable || !plotable("V(" + net + ")")) {
        view.m_ReferenceNode.clear();
    } else {
        view.m_ReferenceNode = net;
        view.m_referenceLocation = view.m_rightMouseDownLocation;
    }
    // Cleared in both cases, so that a net remembered from an earlier mouse press does not outlive
    // the new choice. No undo snapshot is taken, as only view state changes.
    view.m_mouseDownNode.clear();
}

void HighlightRightClickedNet(SchViewState& view) { view.searchString = view.m_rightMouseDownNode; }

void CreateOldComp(SchViewState& view, const sComp* comp) {
    // The previous copy is freed even when comp is null, so a call with null just drops it. For
    // the same reason comp must not be the kept copy itself.
    DestroyOldComp(view);
    if (!comp) return;
    // The clone is bytewise, so at first its pointers still lead to the original's data. Each one
    // has to be replaced or set to null below before the copy can be destroyed on its own.
    auto* old = static_cast<sComp*>(CloneRam(comp, sizeof(sComp)));
    old->attribute = comp->nAttributes > 0
                         ? static_cast<sAttribute*>(
                               CloneRam(comp->attribute, size_t(comp->nAttributes) * sizeof(sAttribute)))
                         : nullptr;
    for (int32_t a = 0; old->attribute && a < old->nAttributes; ++a) {
        old->attribute[a].value = copy(comp->attribute[a].value);
        old->attribute[a].derivedValue = old->attribute[a].netValue = nullptr;
    }
    // The count must match the array, or a later walk over the attributes would follow a null
    // pointer.
    if (!old->attribute) old->nAttributes = 0;
    old->spritedWindow = nullptr;
    old->net = nullptr;
    old->pwrLegInfo = nullptr;
    old->nPwrLegs = 0;
    old->ratingIssues = nullptr;
    view.m_oldComp = old;
}

void DestroyOldComp(SchViewState& view) {
    if (!view.m_oldComp) return;
    // The attributes go first, since they are reached through the record that is freed next.
    DestroyAttributes(view.m_oldComp);
    std::free(view.m_oldComp);
    view.m_oldComp = nullptr;
}

bool GotSomethingForADifferentSchematic(const SchViewState& v) {
    // Outside the sprite state the lists do not count, whatever they hold. Labels, data flags and
    // junctions on their own do not make the answer true either.
    if (!(v.m_state & kSchSprites)) return false;
    return !v.m_textSprite.empty() || !v.m_compSprite.empty() || !v.m_wireSprite.empty() ||
           !v.m_tapSprite.empty() || !v.m_lineSprite.empty() || !v.m_rectSprite.empty() ||
           !v.m_circSprite.empty() || !v.m_arcSprite.empty() || !v.m_wireRat.empty();
}

bool GotSomethingToRotate(const SchViewState& v) {
    if (!(v.m_state & kSchSprites)) return false;
    // Graphics held by some of their points can be turned in place, although they do not count for
    // the move to another sheet.
    return GotSomethingForADifferentSchematic(v) || !v.m_lineRat.empty() || !v.m_rectRat.empty() ||
           !v.m_circRat.empty() || !v.m_arcRat.empty();
}
