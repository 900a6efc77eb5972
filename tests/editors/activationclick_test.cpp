// Which press only activates a window that a carried selection has just entered.
#include <string>

#include "editors/activationclick.h"
#include "editors_env.h"

namespace {

// Each case is a sequence of events, one letter each, ending in the press asked about:
// c a selection carried in by the activation, a the window activated, d deactivated, m the
// pointer moved, h a hover at the same place, k a key, i a press while the window is
// inactive, p a press at the pointer, P a press where the pointer was not last seen.
TEST(ActivationClick, OnlyThePressThatActivatedIsSwallowed) {
    struct Case {
        const char* events;
        bool swallowed;
    };
    const Case cases[] = {
        {"cap", true},    // the window manager activates, then hands over the press
        {"cahp", true},   // a hover in place does not count as the user's
        {"capp", false},  // the second click drops
        {"camp", false},  // the pointer moved on: the user's own click
        {"cakp", false},  // a key typed first
        {"caP", false},   // the press elsewhere than the pointer was seen
        {"cadp", false},  // the window left again
        {"ap", false},    // nothing arrived with the activation
        {"icap", false},  // the press came before the activation and was that click
        {"iacap", true},  // a later activation carrying a selection arms again
        {"imcap", true},  // so does one after the pointer moved on
        {"p", false},
    };
    for (const Case& c : cases) {
        ActivationClick click;
        bool swallowed = false;
        for (const char* e = c.events; *e; ++e) {
            switch (*e) {
                case 'c': click.Carried(); break;
                case 'a': click.Activated(); break;
                case 'd': click.Deactivated(); break;
                case 'm': click.PointerMoved(true); break;
                case 'h': click.PointerMoved(false); break;
                case 'k': click.KeyTyped(); break;
                case 'i': swallowed = click.Pressed(false, false); break;
                case 'p': swallowed = click.Pressed(true, false); break;
                case 'P': swallowed = click.Pressed(true, true); break;
            }
        }
        EXPECT_EQ(swallowed, c.swallowed) << c.events;
    }
}

}  // namespace
