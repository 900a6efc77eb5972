// IGBT setup: the defaults, and the expansion of every instance into its generated element
// cards and vertical-MOSFET model card, each handed to its card parser as a card of the user's
// would be. Problems of a generated card stop the run with a message that names the IGBT.
#include "spice/precision.h"

#include "spice/dev/igbt/igbtdefs.h"

#include "spice/ckt/devdefs.h"
#include "spice/dev/devsup/devext.h"
#include "spice/inp/inp2.h"
#include "spice/inp/inpmod.h"
#include "spice/inp/inpptree.h"
#include "spice/shared/log/spiceerror.h"
#include "spice/shared/log/spicelog.h"
#include "spice/shared/reader/card.h"
#include "spice/spice/runstate.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/miscutil.h"

namespace SPICE_NS {

namespace {

// Rewrites an IGBT instance as 25 element cards and one model card, then parses them into ordinary
// device instances. IGBTsetup fills the model's defaults first, since the instance takes its
// missing values from the model, and then IGBTexpand turns both into card texts. The texts of an
// instance are checked for non-finite numbers before the first of them reaches ParseCard. Setup
// recognises the five instances needed for the terminal currents by their position in the card
// list, so the order in IGBTexpand and the switch in IGBTsetup must change together.
constexpr Real kE = 2.718281828459045;

// One value of a generated card: a text for "%s", a number for "%.15g".
struct sArg {
    // Borrowed, not copied: the string must outlive the Format call. Null marks a number, which a
    // "%s" would print as nothing.
    const char* text;
    double number;
};
sArg S(const std::string& s) { return {s.c_str(), 0.0}; }
sArg S(const char* s) { return {s, 0.0}; }
// Narrowed to double: the cards carry 15 significant digits.
sArg N(Real v) { return {nullptr, double(v)}; }

// The format with its conversions replaced in order; *finite false when a number is not.
std::string Format(const char* format, std::initializer_list<sArg> args, bool* finite) {
    // Knows just the two conversions "%s" and "%.15g"; any other character, a lone percent sign
    // included, is copied as it stands. Missing arguments become an empty text or 0 and surplus
    // ones are ignored, so a miscounted list gives a wrong card, not an error. For an instance z1,
    // "r4:%s %s 0 1" becomes "r4:z1 crb:z1 0 1".
    std::string out;
    const sArg* a = args.begin();
    for (const char* p = format; *p; p++) {
        if (p[0] == '%' && p[1] == 's') {
            out += (a != args.end() && a->text) ? a->text : "";
            if (a != args.end()) a++;
            p++;
        } else if (std::strncmp(p, "%.15g", 5) == 0) {
            const double v = a != args.end() ? a->number : 0.0;
            if (a != args.end()) a++;
            // The flag is cleared here but never set, so the caller must start it at true.
            if (!std::isfinite(v)) *finite = false;
            // The longest result has 22 characters: a sign, 15 digits, a point and an exponent
            // such as e-308.
            char buffer[40];
            std::snprintf(buffer, sizeof buffer, "%.15g", v);
            out += buffer;
            // Four here and one from the loop step over the five characters of the conversion.
            p += 4;
        } else {
            out += *p;
        }
    }
    return out;
}

// The internal node names of an instance (and the name of its generated MOSFET model).
struct sNames {
    // The instance name after the colon keeps the nodes of two IGBTs apart, as in q_s:z1 and
    // q_s:z2. The name nint is the model's, not a node's.
    std::string q_s, crb, ee, bb, vebq, nint, dvbcdt, wbcj_s, on, vebd;
    explicit sNames(const std::string& n)
        : q_s("q_s:" + n), crb("crb:" + n), ee("ee:" + n), bb("bb:" + n), vebq("vebq:" + n),
          nint("nint:" + n), dvbcdt("dvbcdt:" + n), wbcj_s("wbcj_s:" + n), on("on:" + n),
          vebd("vebd:" + n) {}
};

// What a generated card makes, for messages: the element's name, or the model card's.
std::string Described(const sIGBTcard& card) {
    // The text up to the first blank is the element's name, such as "c1:z1". For a model card that
    // would be ".model", so the second word is taken and the result is "model card nint:z1".
    std::string first = card.text.substr(0, card.text.find(' '));
    if (card.parser != eIGBTparser::Model) return first;
    const size_t from = card.text.find(' ') + 1;
    return "model card " + card.text.substr(from, card.text.find(' ', from) - from);
}

// Hands one generated card to its parser. The parsers' fatal errors and the complaints they
// leave in the card's error text stop the run, named after the IGBT.
sGENinstance* ParseCard(sCKTcircuit* ckt, sINPtables* tab, const sIGBTinstance* h,
                        const sIGBTcard& generated) {
    // Zeroed memory matters: the error field must be null unless the parser sets it, as it is
    // tested below.
    auto* card = static_cast<sCard*>(AddTrash(std::calloc(1, sizeof(sCard))));
    card->linenum = uint32_t(-1);
    card->line = static_cast<char*>(AddTrash(copy(generated.text.c_str())));
    const std::string element = Described(generated);
    sGENinstance* made = nullptr;
    try {
        switch (generated.parser) {
            case eIGBTparser::C: made = INP2C(ckt, tab, card); break;
            case eIGBTparser::R: made = INP2R(ckt, tab, card); break;
            case eIGBTparser::L: made = INP2L(ckt, tab, card); break;
            case eIGBTparser::G: made = INP2G(ckt, tab, card); break;
            case eIGBTparser::I: made = INP2I(ckt, tab, card); break;
            case eIGBTparser::M: made = INP2M(ckt, tab, card); break;
            case eIGBTparser::B: made = INP2B(ckt, tab, card); break;
            case eIGBTparser::Model: INPdomodel(ckt, card, tab); break;
        }
    } catch (const SpiceUnwind&) {
        // A cancelled run (no message) ends as it is.
        if (!SpiceErrMessage[0]) throw;
        // Copied first, because the new message is built around the old one.
        const std::string why = SpiceErrMessage;
        SpiceError("%s: its generated %s could not be read: %s", Cap(h->GENname),
                   element.c_str(), why.c_str());
        // Reached if SpiceError returns; the parser's exception then goes on unchanged.
        throw;
    }
    if (card->error) {
        // The text is copied, freed and its pointer cleared before SpiceError, so that nothing is
        // leaked or left dangling if control does not come back from there.
        const std::string why = card->error;
        std::free(card->error);
        card->error = nullptr;
        SpiceError("%s: its generated %s could not be read: %s", Cap(h->GENname),
                   element.c_str(), why.c_str());
        return nullptr;
    }
    // A model card makes no instance, so null is its normal result; for an element card it means
    // failure even without an error text.
    if (!made && generated.parser != eIGBTparser::Model) {
        SpiceError("%s: its generated %s could not be read", Cap(h->GENname), element.c_str());
        return nullptr;
    }
    return made;
}

}  // namespace

// Null when the number has no node; IGBTsetup then reports an internal error and passes over the
// instance.
const char* FindNodeName(sCKTcircuit* ckt, int nodeNumber) {
    sCKTnode* node = FindNode(ckt, nodeNumber);
    return node ? node->name : nullptr;
}

void IGBTmodelDefaults(sIGBTmodel* m, Real tnom) {
    // Looks at the given bit and not at the value, so an explicit 0 is kept. The bit is not set
    // here, so a later call with another nominal temperature refreshes a tnom that was not given.
    auto def = [m](uint32_t bit, Real& field, Real value) {
        if (!m->has(bit)) field = value;
    };
    // Zero means that neither the nigbt nor the pigbt flag was set.
    if (m->polarity == 0) m->polarity = 1;
    def(IGBTM_AGD, m->agd, 5e-6);
    def(IGBTM_AREA, m->area, 1e-5);
    def(IGBTM_BVF, m->bvf, 1.0);
    def(IGBTM_BVN, m->bvn, 4.0);
    def(IGBTM_CGS, m->cgs, 1.24e-8);
    def(IGBTM_COXD, m->coxd, 3.5e-8);
    def(IGBTM_JSNE, m->jsne, 6.5e-13);
    def(IGBTM_KF, m->kf, 1.0);
    def(IGBTM_KP, m->kp, 0.38);
    def(IGBTM_MUN, m->mun, 1500.0);
    def(IGBTM_MUP, m->mup, 450.0);
    def(IGBTM_NB, m->nb, 2e14);
    def(IGBTM_TAU, m->tau, 7.1e-6);
    def(IGBTM_THETA, m->theta, 0.02);
    def(IGBTM_VT, m->vt, 4.7);
    def(IGBTM_VTD, m->vtd, 1e-3);
    def(IGBTM_WB, m->wb, 9e-5);
    def(IGBTM_TNOM, m->tnom, tnom);
}

// Needs the model's defaults in place. The parallel scaling is done in the fields themselves, so a
// given area, agd or kp is multiplied again by another call on the same instance.
bool IGBTinstanceDefaults(const sIGBTmodel* m, sIGBTinstance* h, Real temp) {
    if (!(h->flags & IGBT_TEMP_GIVEN)) h->temp = temp;
    if (!(h->flags & IGBT_AGD_GIVEN)) h->agd = m->agd;
    if (!(h->flags & IGBT_AREA_GIVEN)) h->area = m->area;
    if (!(h->flags & IGBT_KP_GIVEN)) h->kp = m->kp;
    if (!(h->flags & IGBT_TAU_GIVEN)) h->tau = m->tau;
    if (!(h->flags & IGBT_WB_GIVEN)) h->wb = m->wb;
    if (!(h->flags & IGBT_MFACTOR_GIVEN)) h->mfactor = 1.0;
    // mfactor devices in parallel: every area-proportional quantity (the device and the
    // gate-drain overlap area, the channel's transconductance) scales with it, so that the
    // whole device, not only its area terms, carries mfactor times the current.
    h->area *= h->mfactor;
    // With the default model and mfactor 2, area becomes 2e-5, agd 1e-5 and kp 0.76, while tau and
    // wb stay as they are.
    h->agd *= h->mfactor;
    h->kp *= h->mfactor;
    // The comparison is false for a NaN as well, so such an instance is also left without cards.
    return h->area > 0.0;
}

// Computes the constants of the equations once, as numbers, and writes them into the cards; only
// node voltages remain variable in the texts. The inputs must already hold their defaults. The
// worked values below use the default model with mfactor 1 at 300.15 K.
std::vector<sIGBTcard> IGBTexpand(const sIGBTmodel* m, const sIGBTinstance* h, const char* c,
                                  const char* g, const char* e) {
    const std::string name = h->GENname ? h->GENname : "";
    const sNames n(name);

    const Real T = h->temp, A = h->area;
    // Thermal voltage kT/q, about 0.02587 V at 300.15 K.
    const Real VT = T * 1.38066e-23 / 1.60218e-19;
    // Areas go from square metres to square centimetres, and WBc is the width in centimetres. WBx
    // is a hundred times WBc, the scale in which node wbcj_s carries a width: wb = 9e-5 gives WBc
    // = 0.009 and WBx = 0.9.
    const Real Acm = A * 1e4, Agdcm = h->agd * 1e4, WBx = h->wb * 1e4, WBc = h->wb * 100.0;
    const Real b = m->mun / m->mup;
    const Real D = 2.0 * VT * m->mun * m->mup / (m->mun + m->mup);
    // In the hundredfold scale of WBx, so that quotients such as (WBx - v(wbcj_s)) / L have no
    // unit. The default is about 1.13.
    const Real L = 100.0 * std::sqrt(D * h->tau);
    const Real Qs = std::sqrt(m->nb * 8.411445e-32);
    const Real Qx = Qs / m->coxd;
    // Chosen so that the two branches of the cdg charge meet. At x + vtd = 0 the square root
    // vanishes and -Qx*log(Qx) - Qy is 0, like the other branch; the slope there is Qs/Qx = coxd
    // on both sides. A zero coxd makes Qx non-finite, which setup reports before parsing.
    const Real Qy = -Qx * std::log(Qx);
    // About 0.123 by default. It bounds v(crb) from below in the cards that use that node as a
    // conductance.
    const Real G0 = (m->mun * m->mup / (m->mun + m->mup)) * 1.60218e-19 * Acm * m->nb / WBc;
    const Real Isne = m->jsne * Acm * 4.0 * m->nb * m->nb / 2.1025e20;
    // Node q_s carries the stored charge times 1e7: c1 is 1e-7 F and its parallel resistance
    // tau*1e7, so their product is still tau (71 ohms for 7.1e-6 s). The factor 1e7 is contained
    // in 1.60218e-12, and the division by 100 offsets the hundredfold width that QB is multiplied
    // by in the cards.
    const Real QB = Acm * 1.60218e-12 * m->nb / 100.0;
    // The 1e4 offsets the square of the hundredfold width and the 1e7 the scale of q_s.
    const Real K1 = (b / (b + 1.0)) * 4e4 * m->mup * VT / 1e7;
    // g2 and l1 make v(dvbcdt) about 1e-8 times the rate of v(bb,e), from 10u times 1m. Of the
    // 1e10 here, 1e8 undoes that and 1e2 the hundredfold width in the denominator.
    const Real Cb = Acm * 1e10 * 1.05e-12 / 3.0;
    // Scaled like q_s, since b3 compares the two: around v(q_s) = Qw its tanh blends from
    // min(v(vebd), v(c,bb)) over to v(vebd), with equal weights at Qw itself.
    const Real Qw = std::sqrt(m->nb * 3.364578e-31 * 0.6) * Acm * 1e7;
    // The width b2 computes at v(bb,e) = 0, about 0.0198 by default, because 1.05e-12*1.2 equals
    // 2.1e-12*0.6. It keeps the divisor v(wbcj_s) in biccer and bimult away from zero.
    const Real Wl = 100.0 * std::sqrt((1.05e-12 * 1.2) / (m->nb * 1.60218e-19));
    // About 1004 V for nb = 2e14. In bimult half of that gives 0.5**4 = 0.0625 with the default
    // bvn, and so a factor 1/(1 - 0.0625) - 1 of about 0.067.
    const Real BV = m->bvf * 5.34e13 * std::pow(m->nb, Real(-0.75));
    const Real Kw = 2.1e-12 / (m->nb * 1.60218e-19);
    const Real Gg = Acm * 2.323161e-9 * std::sqrt(Kw) / h->tau;
    // Half of the full-area value, used twice: cjbe1 and cjbe2 both get it.
    const Real Cj = Acm * 0.5 * std::sqrt(m->nb * 1.682289e-31 / 1.2);
    const Real Cjo = std::sqrt(m->nb * 1.682289e-31 / 1.2) * (Acm - Agdcm);
    // b4 and b6 work with densities scaled by 1e-13, so that nb = 2e14 enters as N1 = 20. Ka
    // brings v(q_s) to that scale and Kr takes the result of b6 back out of it. A zero tau makes L
    // zero and Ka infinite, which setup reports.
    const Real Ka = (1e-13 * 100.0) / (Acm * 1.60218e-12 * L);
    const Real N1 = m->nb * 1e-13, N2 = m->nb * 1e-13 * 1e-4;
    const Real Kd = D / m->mun;
    const Real Kr = Acm * 0.5 * 1.60218e-19 * 100.0 / (L * 1e-13);

    // Several cards replace the remaining width w = WBx - v(wbcj_s) by WBc/e * exp(w/WBc) once w
    // is no longer above WBc. At w = WBc both forms give WBc with slope 1, and the exponential
    // stays positive, so the divisions by w hold when v(wbcj_s) passes WBx. That is what kE is
    // for.
    std::vector<sIGBTcard> cards;
    cards.reserve(26);
    auto add = [&cards](eIGBTparser parser, const char* format, std::initializer_list<sArg> args) {
        bool finite = true;
        std::string text = Format(format, args, &finite);
        // A bad number does not stop the expansion: the card is kept with its flag, so that setup
        // can quote its text.
        cards.push_back({parser, std::move(text), finite});
    };
    // 1
    add(eIGBTparser::C, "c1:%s %s 0 %.15g rpar=%.15g",
        {S(name), S(n.q_s), N(1e-07), N(h->tau*1e7)});
    // 2
    add(eIGBTparser::R, "r4:%s %s 0 1",
        {S(name), S(n.crb)});
    // 3
    add(eIGBTparser::Model, ".model %s vdmos(vto=%.15g kp=%.15g mtriode=%.15g cgs=%.15g theta=%.15g cjo=%.15g m=.5 vj=.6 is=0)",
        {S(n.nint), N(m->vt), N(h->kp), N(m->kf), N(m->cgs*(Acm - Agdcm)), N(m->theta), N(Cjo)});
    // 4
    add(eIGBTparser::M, "m1:%s %s %s %s %s %s",
        {S(name), S(n.bb), S(g), S(e), S(e), S(n.nint)});
    // 5
    add(eIGBTparser::G, "g2:%s 0 %s %s %s 10u",
        {S(name), S(n.dvbcdt), S(n.bb), S(e)});
    // 6
    add(eIGBTparser::L, "l1:%s %s 0 1m rpar=1meg",
        {S(name), S(n.dvbcdt)});
    // 7
    add(eIGBTparser::R, "r6:%s %s 0 1",
        {S(name), S(n.wbcj_s)});
    // 8
    add(eIGBTparser::C, "cjbe1:%s %s %s %.15g",
        {S(name), S(n.bb), S(n.ee), N(Cj)});
    // 9
    add(eIGBTparser::C, "cdg:%s %s %s q=%.15g*if(x+%.15g>0,2*%.15g*((sqrt(x+%.15g)-%.15g*log(sqrt(x+%.15g)+%.15g)-%.15g)),%.15g*(x+%.15g))",
        {S(name), S(n.bb), S(g), N(Agdcm), N(m->vtd), N(Qs), N(m->vtd), N(Qx), N(m->vtd), N(Qx), N(Qy), N(m->coxd), N(m->vtd)});
    // 10
    add(eIGBTparser::C, "cdgmin:%s %s %s %.15g",
        {S(name), S(g), S(n.bb), N(m->cgs*0.01*(Acm - Agdcm))});
    // 11
    add(eIGBTparser::R, "r3:%s %s 0 1.",
        {S(name), S(n.vebq)});
    // 12
    add(eIGBTparser::R, "r7:%s %s 0 1.",
        {S(name), S(n.on)});
    // 13
    add(eIGBTparser::I, "i1:%s 0 %s 1.",
        {S(name), S(n.on)});
    // 14
    add(eIGBTparser::C, "cjbe2:%s %s %s %.15g",
        {S(name), S(n.bb), S(c), N(Cj)});
    // 15
    add(eIGBTparser::R, "r2:%s %s 0 1.",
        {S(name), S(n.vebd)});
    // 16
    add(eIGBTparser::B, "b\xA7" "rit:%s %s %s i=v(%s,%s)*dnlim(v(%s),%.15g,%.15g) rpar=1e12",
        {S(name), S(n.ee), S(c), S(n.ee), S(c), S(n.crb), N(G0), N(G0)});
    // 17
    add(eIGBTparser::B, "bvf:%s 0 %s i=100*dnlim(v(%s),1,1)*(v(%s,%s)-v(%s))",
        {S(name), S(n.q_s), S(n.crb), S(n.ee), S(n.bb), S(n.vebq)});
    // 18
    // The double build names this card "bibss:", the extended build "bibss_bdqdt:".
    add(eIGBTparser::B, (std::string(Build::kExtended ? "bibss_bdqdt" : "bibss") + ":%s %s %s i=%.15g*(max(v(%s),0)/(%.15g*(if(%.15g-v(%s)>%.15g, %.15g-v(%s),%.15g*exp(%.15g*(%.15g-v(%s)))))))**2+100*dnlim(v(%s),1,1)*(v(%s,%s)-v(%s))").c_str(),
        {S(name), S(n.ee), S(n.bb), N(Isne), S(n.q_s), N(QB), N(WBx), S(n.wbcj_s), N(WBc), N(WBx), S(n.wbcj_s), N(WBc / kE), N(1.0 / WBc), N(WBx), S(n.wbcj_s), S(n.crb), S(n.ee), S(n.bb), S(n.vebq)});
    // 19
    add(eIGBTparser::B, "bicss:%s %s %s i=%.15g*dnlim(v(%s),%.15g,%.15g)*(v(%s,%s))+%.15g*v(%s)/if(%.15g-v(%s)> %.15g, %.15g-v(%s),%.15g*exp(%.15g*(%.15g-v(%s))))**2",
        {S(name), S(n.ee), S(e), N(1.0 / (b + 1.0)), S(n.crb), N(G0), N(G0), S(c), S(n.ee), N(K1), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(WBx), S(n.wbcj_s), N(WBc / kE), N(1.0 / WBc), N(WBx), S(n.wbcj_s)});
    // 20
    add(eIGBTparser::B, "biccer:%s %s %s i=%.15g*dnlim(uplim(v(%s),100,10),-100,10)*dnlim(v(%s),0,.01*%.15g)/(%.15g*dnlim(dnlim(%.15g-v(%s),%.15g,%.15g),.1*%.15g,.1*%.15g)*dnlim(v(%s),.1*%.15g,.1*%.15g))",
        {S(name), S(n.ee), S(e), N(Cb), S(n.dvbcdt), S(n.q_s), N(Qw), N(QB), N(WBx), S(n.wbcj_s), N(WBc), N(WBc), N(WBx), N(WBx), S(n.wbcj_s), N(Wl), N(Wl)});
    // 21
    add(eIGBTparser::B, "bimult:%s %s %s i=(1/(1-uplim((v(%s,%s)/%.15g)**%.15g,.8,.2))-1)*(%.15g*dnlim(v(%s),%.15g,%.15g)*(v(%s,%s))+%.15g*v(%s)/(dnlim(%.15g-v(%s),%.15g,%.15g))**2+ %.15g*dnlim(uplim(v(%s),100,10),-100,10)*dnlim(v(%s),0,.01*%.15g)/(%.15g*dnlim(dnlim(%.15g-v(%s),%.15g,%.15g),.1*%.15g,.1*%.15g)*dnlim(v(%s),.1*%.15g,.1*%.15g))+%.15g*%.15g*(dnlim(v(%s,%s)-%.15g,0,50m)*min(v(%s,%s),dnlim(v(%s,%s)-%.15g,0,50m)/%.15g)-.5*%.15g*min(v(%s,%s),dnlim(v(%s,%s)-%.15g,0,50m)/%.15g)**2)/(1.+%.15g* dnlim(v(%s,%s)-%.15g,0,50m)))",
        {S(name), S(n.bb), S(e), S(n.bb), S(e), N(BV), N(m->bvn), N(1.0 / (b + 1.0)), S(n.crb), N(G0), N(G0), S(c), S(n.ee), N(K1), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(WBc), N(Cb), S(n.dvbcdt), S(n.q_s), N(Qw), N(QB), N(WBx), S(n.wbcj_s), N(WBc), N(WBc), N(WBx), N(WBx), S(n.wbcj_s), N(Wl), N(Wl), N(m->kf), N(h->kp), S(g), S(e), N(m->vt), S(n.bb), S(e), S(g), S(e), N(m->vt), N(m->kf), N(m->kf), S(n.bb), S(e), S(g), S(e), N(m->vt), N(m->kf), N(m->theta), S(g), S(e), N(m->vt)});
    // 22
    add(eIGBTparser::B, "b\xA7" "rigen:%s %s %s i=v(%s,%s)*(%.15g*(1-uplim((v(%s,%s)/%.15g)**%.15g,.8,.2)))/dnlim(sqrt(v(%s,%s)),500m,100m) rpar=1e12",
        {S(name), S(e), S(n.bb), S(e), S(n.bb), N(Gg), S(n.bb), S(e), N(BV), N(m->bvn), S(n.bb), S(e)});
    // 23
    add(eIGBTparser::B, "b2:%s 0 %s i=%.15g*sqrt(%.15g*dnlim(v(%s,%s)+.6,.3,.2))",
        {S(name), S(n.wbcj_s), N(100.0), N(Kw), S(n.bb), S(e)});
    // 24
    add(eIGBTparser::B, "b3:%s 0 %s i=(.5+.5*tanh(%.15g*(v(%s)-%.15g)))*v(%s)+(.5-.5*tanh(%.15g*(v(%s)-%.15g)))*min(v(%s),v(%s,%s))",
        {S(name), S(n.vebq), N(10.0 / Qw), S(n.q_s), N(Qw), S(n.vebd), N(10.0 / Qw), S(n.q_s), N(Qw), S(n.vebd), S(c), S(n.bb)});
    // 25
    add(eIGBTparser::B, "b4:%s 0 %s i=if(v(%s),%.15g*ln((max((%.15g*v(%s))/(max(tanh(.5*if(%.15g-v(%s)> %.15g, %.15g-v(%s),%.15g*exp(%.15g*(%.15g-v(%s))))/%.15g),1e-20)),%.15g)/%.15g+%.15g)*(%.15g+max((%.15g*v(%s))/tanh(.5*if(%.15g-v(%s)> %.15g, %.15g-v(%s),%.15g*exp(%.15g*(%.15g-v(%s))))/%.15g),%.15g)))-%.15g*ln((max((%.15g*v(%s))/tanh(.5*if(%.15g-v(%s)> %.15g, %.15g-v(%s),%.15g*exp(%.15g*(%.15g-v(%s))))/%.15g),%.15g)+%.15g)/%.15g) ,.6)",
        {S(name), S(n.vebd), S(n.on), N(VT), N(Ka), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(WBx), S(n.wbcj_s), N(WBc / kE), N(1.0 / WBc), N(WBx), S(n.wbcj_s), N(L), N(0.0), N(2.1025e-06), N(1.0 / N1), N(N1), N(Ka), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(WBx), S(n.wbcj_s), N(WBc / kE), N(1.0 / WBc), N(WBx), S(n.wbcj_s), N(L), N(0.0), N(Kd), N(Ka), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(WBx), S(n.wbcj_s), N(WBc / kE), N(1.0 / WBc), N(WBx), S(n.wbcj_s), N(L), N(0.0), N(N1), N(N1)});
    // 26
    add(eIGBTparser::B, "b6:%s 0 %s i=%.15g*(%.15g+dnlim(%.15g*v(%s)/(v(%s)+%.15g*max(%.15g-v(%s),%.15g)),-10,10))* sqrt(%.15g**2+(dnlim((%.15g*v(%s))/tanh(.5*max(%.15g-v(%s),%.15g)/%.15g),%.15g,%.15g)/sinh(max(%.15g-v(%s),%.15g)/%.15g))**2)/atanh((sqrt(%.15g**2+(dnlim((%.15g*v(%s))/tanh(.5*max(%.15g-v(%s),%.15g)/%.15g),%.15g,%.15g)/sinh(max(%.15g-v(%s),%.15g)/%.15g))**2)*tanh(.5*max(%.15g-v(%s),%.15g)/%.15g))/(%.15g+dnlim((%.15g*v(%s))/tanh(.5*max(%.15g-v(%s),%.15g)/%.15g),%.15g,%.15g)*tanh(.5*max(%.15g-v(%s),1e-20)/%.15g)/sinh(max(%.15g-v(%s),%.15g)/%.15g)))",
        {S(name), S(n.crb), N(Kr), N(m->mun), N(m->mup), S(n.q_s), S(n.q_s), N(QB), N(WBx), S(n.wbcj_s), N(WBc), N(N1), N(Ka), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(L), N(0.0), N(N2), N(WBx), S(n.wbcj_s), N(WBc), N(L), N(N1), N(Ka), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(L), N(0.0), N(N2), N(WBx), S(n.wbcj_s), N(WBc), N(L), N(WBx), S(n.wbcj_s), N(WBc), N(L), N(N1), N(Ka), S(n.q_s), N(WBx), S(n.wbcj_s), N(WBc), N(L), N(0.0), N(N2), N(WBx), S(n.wbcj_s), N(L), N(WBx), S(n.wbcj_s), N(WBc), N(L)});
    return cards;
}

void IGBTsetup(MatrixFrame*, sGENmodel* models, sCKTcircuit* ckt, int*) {
    for (auto* m = static_cast<sIGBTmodel*>(models); m;
         m = static_cast<sIGBTmodel*>(m->GENnextModel)) {
        IGBTmodelDefaults(m, ckt->CKTnomTemp);
        for (auto* h = static_cast<sIGBTinstance*>(m->GENinstances); h;
             h = static_cast<sIGBTinstance*>(h->GENnextInstance)) {
            // Cleared before the first way out of the loop body, as the current functions take
            // null to mean an instance without elements and return 0.
            h->rit = h->cjbe2 = h->m1 = h->cdg = h->cdgmin = nullptr;
            if (!IGBTinstanceDefaults(m, h, ckt->CKTtemp)) continue;
            const char* c = FindNodeName(ckt, h->collector());
            const char* g = FindNodeName(ckt, h->gate());
            const char* e = FindNodeName(ckt, h->emitter());
            if (!c || !g || !e) {
                SpiceInternalError(Build::ErrorNumber(155, 156));
                continue;
            }
            // The gate-source and body capacitances of the expansion scale with area - agd.
            if (h->agd > h->area)
                SpiceError("%s: the gate-drain overlap agd=%g of IGBT model %s is larger than "
                           "its area=%g (times mfactor): its capacitances would be negative",
                           Cap(h->GENname), double(h->agd), m->GENmodName, double(h->area));
            const std::vector<sIGBTcard> cards = IGBTexpand(m, h, c, g, e);
            // All cards are checked before the first is parsed, so a bad parameter leaves no
            // half-built set of elements for this instance.
            for (const sIGBTcard& card : cards)
                if (!card.finite) {
                    SpiceError("%s: the parameters of IGBT model %s leave a value of its "
                               "generated %s undefined:\n\"%s\"",
                               Cap(h->GENname), m->GENmodName, Described(card).c_str(),
                               card.text.c_str());
                    return;
                }
            AddFloatingNodeConnection(h->collector(), h->emitter());
            AddFloatingNode(h->gate());
            sINPtables* tab = ft_curckt ? ft_curckt->ci_symtab : nullptr;
            if (!tab) {
                SpiceError("%s: no circuit tables to read its generated cards into",
                           Cap(h->GENname));
                return;
            }
            for (size_t k = 0; k < cards.size(); k++) {
                sGENinstance* made = ParseCard(ckt, tab, h, cards[k]);
                // k counts from 0 and the numbers in IGBTexpand from 1, so its card 16 is case 15.
                // The terminal currents also rely on the node order in these cards: rit, cjbe2 and
                // cdg name the IGBT's terminal second and are subtracted, while cdgmin names the
                // gate first and is added.
                switch (k) {
                    // The one element card that names the generated model, so INPkillMods waits
                    // until it has been parsed.
                    case 3: h->m1 = made; INPkillMods(); break;
                    case 8: h->cdg = made; break;
                    case 9: h->cdgmin = made; break;
                    case 13: h->cjbe2 = made; break;
                    case 15: h->rit = made; break;
                    default: break;
                }
            }
        }
    }
}

}  // namespace SPICE_NS
