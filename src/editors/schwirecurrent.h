// The current in a wire by Kirchhoff's current law: the wire's net is split into the part
// connected to each of its ends, and the currents that the component pins of one part
// inject into the net are summed. The expression is the current flowing down a plumb wire
// and right along a level one (for a slanted wire, toward its lower end); empty when no side
// can be named.
#pragma once

#include <string>

#include "editors/schprobe.h"

// The sign with which a pin's current (as CurrentName names it) counts as current flowing
// out of the pin into the net; 0 adds nothing, -99 is unknown. position counts from 1 in the
// symbol's pin list.
int HowToContribute(char letter, int position);
std::string ComputeWireCurrent(const SchProbeSource& source, const sSchematic* sch,
                               const sWire* wire);
