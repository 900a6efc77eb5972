#include "editors/activationclick.h"

void ActivationClick::PointerMoved(bool changed) {
    // Hover that does not move the pointer (a window shown under it) is no sign of the user.
    if (changed) m_armed = m_pressedInactive = false;
}

bool ActivationClick::Pressed(bool windowActive, bool moved) {
    if (!windowActive) {
        m_pressedInactive = true;
        m_armed = false;
        return false;
    }
    const bool activating = m_armed && !moved;
    m_armed = m_pressedInactive = false;
    return activating;
}
