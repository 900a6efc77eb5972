// Tells the click that makes a window the active one from the clicks a user makes in it. A
// selection carried into a window by its activation follows the pointer there until the next
// click; a window manager that activates a window on a press hands that same press to the
// window right after the activation, and that press only activates: it must not drop what has
// just arrived. The press that came first (the window still inactive) was that click already,
// so what arrives after it arms nothing. A press where the pointer was not last seen is the
// user's own: the pointer moved on.
#pragma once

class ActivationClick {
public:
    // The window's activation carried a selection into the view from another window; it
    // follows the pointer there now.
    void Carried() { m_armed = !m_pressedInactive; }
    // The window became the active one (after what its activation carried has arrived).
    void Activated() { m_pressedInactive = false; }
    void Deactivated() { m_armed = false; }
    // The pointer moved in the view without a button held, from its last position or not.
    void PointerMoved(bool changed);
    // A key typed in the view.
    void KeyTyped() { m_armed = m_pressedInactive = false; }
    // A button pressed in the view while its window was active or not, where the pointer was
    // last seen in the view or elsewhere; true when the press is the one that activated the
    // window and is not to act in the view.
    bool Pressed(bool windowActive, bool moved);

private:
    bool m_armed = false;            // a selection arrived with the activation, no input since
    bool m_pressedInactive = false;  // a press reached the view before its window was active
};
