// The small-signal admittance of the BSIM4 family and its complex terminal currents.
#include "spice/precision.h"

#include "spice/dev/bsim4/bsim4defs.h"
#include "spice/dev/devsup/bsimcharge.h"
#include "spice/dev/devsup/devac.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace SPICE_NS {

namespace {

// Local node order of the admittance rows and columns.
enum : int { Ld, Lg, Ls, Lb, Ldp, Lgp, Lgm, Lsp, Lbp, Ldb, Lsb, Lq, Lcount };

// The angular frequency left open: the admittance formed with it in place of a value gives
// each entry's imaginary part as an sOmegaSum.
struct sOmega {};

// A sum of products of coefficients with the angular frequency w, in the form
// neg(((c0 w + c1 w) + ...) + z), which is how the admittance of a device without the AC
// non-quasi-static model forms every imaginary part; the value z alone without products.
// Where the admittance forms something else, ok is false.
struct sOmegaSum {
    Real c[4] = {};
    int n = 0;
    Real z = -0.0;  // -0 adds nothing: s + -0 is s
    bool neg = false;
    bool ok = true;

    sOmegaSum() = default;
    sOmegaSum(Real v) : z(v) {}

    static bool MinusZero(Real v) { return v == 0.0 && std::signbit(v); }
    // The form of s + v for every value of the products.
    static sOmegaSum Plus(sOmegaSum s, Real v) {
        if (s.n == 0) s.z = s.z + v;
        else if (MinusZero(v)) {
        } else if (s.neg) s.ok = false;
        else if (MinusZero(s.z)) s.z = v;
        else if (s.z == 0.0 && v == 0.0) s.z = s.z + v;  // (s + z) + v is s + (z + v)
        else s.ok = false;
        return s;
    }
};
inline sOmegaSum operator*(Real c, sOmega) {
    sOmegaSum s;
    s.c[0] = c;
    s.n = 1;
    return s;
}
inline sOmegaSum operator-(sOmegaSum s) {
    if (s.n == 0) s.z = -s.z;
    else if (s.n == 1 && sOmegaSum::MinusZero(s.z) && !s.neg) s.c[0] = -s.c[0];  // -(c w) is (-c) w
    else s.neg = !s.neg;
    return s;
}
inline sOmegaSum operator+(sOmegaSum a, const sOmegaSum& b) {
    if (!a.ok || !b.ok) {
        a.ok = false;
        return a;
    }
    if (b.n == 0) return sOmegaSum::Plus(a, b.z);
    if (a.n == 0) return sOmegaSum::Plus(b, a.z);  // the sum of two values is either order
    if (b.n == 1 && !b.neg && sOmegaSum::MinusZero(b.z) && !a.neg &&
        sOmegaSum::MinusZero(a.z) && a.n < 4)
        a.c[a.n++] = b.c[0];
    else
        a.ok = false;
    return a;
}
inline sOmegaSum operator-(const sOmegaSum& a, const sOmegaSum& b) { return a + -b; }
inline sOmegaSum operator+(const sOmegaSum& a, Real v) { return a + sOmegaSum(v); }
inline sOmegaSum operator-(const sOmegaSum& a, Real v) { return a + sOmegaSum(-v); }

// The frequency's value where the admittance needs one (only the AC non-quasi-static model
// does, which is never formed with the frequency left open).
inline Real ValueOf(Real w) { return w; }
inline Real ValueOf(sOmega) { return std::numeric_limits<Real>::quiet_NaN(); }

// Emits every admittance entry of one instance (without m) at angular frequency w:
// add(element, row, column, re, im). With w an sOmega the imaginary parts are sOmegaSums.
template <class W, class Add>
void Admittance(const sCKTcircuit* ckt, const sBSIM4model* m, const sBSIM4instance* h, W w,
                Add add) {
    using Im = decltype(Real() * w);
    const Real wq = ValueOf(w);
    const Real* s0 = ckt->CKTstates[0] + h->GENstate;
    const bool fwd = h->mode >= 0;
    const Real cgbo = h->sizeParam->cgbo;
    const Real cggb = h->cggb, cgdb = h->cgdb, cgsb = h->cgsb, cbgb = h->cbgb, cbdb = h->cbdb,
               cbsb = h->cbsb, cdgb = h->cdgb, cddb = h->cddb, cdsb = h->cdsb;
    const Real cgdo = h->cgdo, cgso = h->cgso, capbd = h->capbd, capbs = h->capbs;
    const Real Csd = -(cddb + cgdb + cbdb), Csg = -(cdgb + cggb + cbgb),
               Css = -(cdsb + cgsb + cbsb);

    Real gmr, gmbsr, gdsr, gmi = 0, gmbsi = 0, gdsi = 0;
    Real Cddr, Cdgr, Cdsr, Cdbr, Csdr, Csgr, Cssr, Cgdr, Cggr, Cgsr;
    Real Cddi = 0, Cdgi = 0, Cdsi = 0, Cdbi = 0, Csdi = 0, Csgi = 0, Cssi = 0, Csbi = 0, Cgdi = 0,
         Cggi = 0, Cgsi = 0, Cgbi = 0;
    if (h->acnqsmod) {
        const Real T0 = wq * h->taunet, T2 = 1.0 / (1.0 + T0 * T0), T3 = T0 * T2;
        gmr = h->gm * T2;
        gmbsr = h->gmbs * T2;
        gdsr = h->gds * T2;
        gmi = -h->gm * T3;
        gmbsi = -h->gmbs * T3;
        gdsi = -h->gds * T3;
        Cddr = cddb * T2;
        Cdgr = cdgb * T2;
        Cdsr = cdsb * T2;
        Cdbr = -(Cddr + Cdgr + Cdsr);
        Cddi = wq * cddb * T3;
        Cdgi = wq * cdgb * T3;
        Cdsi = wq * cdsb * T3;
        Cdbi = -(Cddi + Cdgi + Cdsi);
        Csdr = Csd * T2;
        Csgr = Csg * T2;
        Cssr = Css * T2;
        Csdi = wq * Csd * T3;
        Csgi = wq * Csg * T3;
        Cssi = wq * Css * T3;
        Csbi = -(Csdi + Csgi + Cssi);
        Cgdr = -(Cddr + Csdr + cbdb);
        Cggr = -(Cdgr + Csgr + cbgb);
        Cgsr = -(Cdsr + Cssr + cbsb);
        Cgdi = -(Cddi + Csdi);
        Cggi = -(Cdgi + Csgi);
        Cgsi = -(Cdsi + Cssi);
        Cgbi = -(Cgdi + Cggi + Cgsi);
    } else {
        gmr = h->gm;
        gmbsr = h->gmbs;
        gdsr = h->gds;
        Cddr = cddb;
        Cdgr = cdgb;
        Cdsr = cdsb;
        Cdbr = -(Cddr + Cdgr + Cdsr);
        Csdr = Csd;
        Csgr = Csg;
        Cssr = Css;
        Cgdr = cgdb;
        Cggr = cggb;
        Cgsr = cgsb;
    }

    const Real Csbr = -(Csdr + Csgr + Cssr);

    Real Gmr, Gmbsr, FwdSumr, RevSumr, Gmi, Gmbsi, FwdSumi, RevSumi;
    const auto [gbbdp, gbbsp, gbdpg, gbdpdp, gbdpb, gbdpsp, gbspg, gbspdp, gbspb, gbspsp] =
        BSIMsubstrateConductances(fwd, h->gbds, h->gbgs, h->gbbs);
    Real gIstotg = 0, gIstotd = 0, gIstots = 0, gIstotb = 0, gIdtotg = 0, gIdtotd = 0,
         gIdtots = 0, gIdtotb = 0, gIbtotg = 0, gIbtotd = 0, gIbtots = 0, gIbtotb = 0;
    Real gcrg = 0, gcrgg = 0, gcrgd = 0, gcrgs = 0, gcrgb = 0;
    Im xcgmgmb = 0.0, xcgmdb = 0.0, xcgmsb = 0.0, xcgmbb = 0.0, xcdgmb = 0.0, xcsgmb = 0.0,
       xcbgmb = 0.0;
    Im xcggbr, xcgdbr, xcgsbr, xcdgbr, xcsgbr, xcbgb, xcddbr, xcdsbr, xcsdbr, xcssbr;
    Im xcdbbr, xcsbbr, xcbdb, xcbsb, xcdbdb = 0.0, xcsbsb = 0.0;
    Real xcdgbi, xcsgbi, xcddbi, xcdsbi, xcsdbi, xcssbi, xcdbbi, xcsbbi, xcggbi, xcgdbi, xcgsbi,
        xcgbbi;
    if (h->rgatemod > 1) {
        const Real T0 = h->rgatemod == 2 ? s0[B4vges] - s0[B4vgs] : s0[B4vgms] - s0[B4vgs];
        gcrgd = (fwd ? h->gcrgd : h->gcrgs) * T0;
        gcrgs = (fwd ? h->gcrgs : h->gcrgd) * T0;
        gcrgg = h->gcrgg * T0 - h->gcrg;
        gcrgb = h->gcrgb * T0;
        gcrg = h->gcrg;
    }
    if (h->rgatemod == 3) {
        xcgmgmb = (cgdo + cgso + cgbo) * w;
        xcgmdb = -cgdo * w;
        xcgmsb = -cgso * w;
        xcgmbb = -cgbo * w;
        xcdgmb = xcgmdb;
        xcsgmb = xcgmsb;
        xcbgmb = xcgmbb;
    }
    if (fwd) {
        Gmr = gmr;
        Gmbsr = gmbsr;
        FwdSumr = Gmr + Gmbsr;
        RevSumr = 0.0;
        Gmi = gmi;
        Gmbsi = gmbsi;
        FwdSumi = Gmi + Gmbsi;
        RevSumi = 0.0;
        if (m->igcmod) {
            gIstotg = h->gIgsg + h->gIgcsg;
            gIstotd = h->gIgcsd;
            gIstots = h->gIgss + h->gIgcss;
            gIstotb = h->gIgcsb;
            gIdtotg = h->gIgdg + h->gIgcdg;
            gIdtotd = h->gIgdd + h->gIgcdd;
            gIdtots = h->gIgcds;
            gIdtotb = h->gIgcdb;
        }
        if (m->igbmod) {
            gIbtotg = h->gIgbg;
            gIbtotd = h->gIgbd;
            gIbtots = h->gIgbs;
            gIbtotb = h->gIgbb;
        }
        if (h->rgatemod == 3) {
            xcggbr = Cggr * w;
            xcgdbr = Cgdr * w;
            xcgsbr = Cgsr * w;
            xcdgbr = Cdgr * w;
            xcsgbr = Csgr * w;
            xcbgb = cbgb * w;
        } else {
            xcggbr = (Cggr + cgdo + cgso + cgbo) * w;
            xcgdbr = (Cgdr - cgdo) * w;
            xcgsbr = (Cgsr - cgso) * w;
            xcdgbr = (Cdgr - cgdo) * w;
            xcsgbr = (Csgr - cgso) * w;
            xcbgb = (cbgb - cgbo) * w;
        }
        xcddbr = (Cddr + capbd + cgdo) * w;
        xcdsbr = Cdsr * w;
        xcsdbr = Csdr * w;
        xcssbr = (Cssr + capbs + cgso) * w;
        if (!h->rbodymod) {
            xcdbbr = (Cdbr - capbd) * w;
            xcsbbr = (Csbr - capbs) * w;
            xcbdb = (cbdb - capbd) * w;
            xcbsb = (cbsb - capbs) * w;
        } else {
            xcdbbr = Cdbr * w;
            xcsbbr = Csbr * w;
            xcbdb = cbdb * w;
            xcbsb = cbsb * w;
            xcdbdb = -capbd * w;
            xcsbsb = -capbs * w;
        }
        xcdgbi = Cdgi;
        xcsgbi = Csgi;
        xcddbi = Cddi;
        xcdsbi = Cdsi;
        xcsdbi = Csdi;
        xcssbi = Cssi;
        xcdbbi = Cdbi;
        xcsbbi = Csbi;
        xcggbi = Cggi;
        xcgdbi = Cgdi;
        xcgsbi = Cgsi;
        xcgbbi = Cgbi;
    } else {
        Gmr = -gmr;
        Gmbsr = -gmbsr;
        FwdSumr = 0.0;
        RevSumr = -(Gmr + Gmbsr);
        Gmi = -gmi;
        Gmbsi = -gmbsi;
        FwdSumi = 0.0;
        RevSumi = -(Gmi + Gmbsi);
        if (m->igcmod) {
            gIstotg = h->gIgsg + h->gIgcdg;
            gIstotd = h->gIgcds;
            gIstots = h->gIgss + h->gIgcdd;
            gIstotb = h->gIgcdb;
            gIdtotg = h->gIgdg + h->gIgcsg;
            gIdtotd = h->gIgdd + h->gIgcss;
            gIdtots = h->gIgcsd;
            gIdtotb = h->gIgcsb;
        }
        if (m->igbmod) {
            gIbtotg = h->gIgbg;
            gIbtotd = h->gIgbs;
            gIbtots = h->gIgbd;
            gIbtotb = h->gIgbb;
        }
        if (h->rgatemod == 3) {
            xcggbr = Cggr * w;
            xcgdbr = Cgsr * w;
            xcgsbr = Cgdr * w;
            xcdgbr = Csgr * w;
            xcsgbr = Cdgr * w;
            xcbgb = cbgb * w;
        } else {
            xcggbr = (Cggr + cgdo + cgso + cgbo) * w;
            xcgdbr = (Cgsr - cgdo) * w;
            xcgsbr = (Cgdr - cgso) * w;
            xcdgbr = (Csgr - cgdo) * w;
            xcsgbr = (Cdgr - cgso) * w;
            xcbgb = (cbgb - cgbo) * w;
        }
        xcddbr = (Cssr + capbd + cgdo) * w;
        xcdsbr = Csdr * w;
        xcsdbr = Cdsr * w;
        xcssbr = (Cddr + capbs + cgso) * w;
        if (!h->rbodymod) {
            xcdbbr = (Csbr - capbd) * w;
            xcsbbr = (Cdbr - capbs) * w;
            xcbdb = (cbsb - capbd) * w;
            xcbsb = (cbdb - capbs) * w;
        } else {
            xcdbbr = Csbr * w;
            xcsbbr = Cdbr * w;
            xcbdb = cbsb * w;
            xcbsb = cbdb * w;
            xcdbdb = -capbd * w;
            xcsbsb = -capbs * w;
        }
        xcdgbi = Csgi;
        xcsgbi = Cdgi;
        xcddbi = Cssi;
        xcdsbi = Csdi;
        xcsdbi = Cdsi;
        xcssbi = Cddi;
        xcdbbi = Csbi;
        xcsbbi = Cdbi;
        xcggbi = Cggi;
        xcgdbi = Cgsi;
        xcgsbi = Cgdi;
        xcgbbi = Cgbi;
    }
    const Im xcgbbr = -(xcggbr + xcgdbr + xcgsbr);
    const Im xcbbb = -(xcbdb + xcbgb + xcbsb + xcbgmb);
    Real gIgtotg = 0, gIgtotd = 0, gIgtots = 0, gIgtotb = 0;
    if (m->igcmod || m->igbmod) {
        gIgtotg = gIstotg + gIdtotg + gIbtotg;
        gIgtotd = gIstotd + gIdtotd + gIbtotd;
        gIgtots = gIstots + gIdtots + gIbtots;
        gIgtotb = gIstotb + gIdtotb + gIbtotb;
    }
    Real gstot = 0, gstotd = 0, gstotg = 0, gstots = 0, gstotb = 0;
    Real gdtot = 0, gdtotd = 0, gdtotg = 0, gdtots = 0, gdtotb = 0;
    if (m->rdsmod == 1) {
        gstot = h->gstot;
        gstotd = h->gstotd;
        gstotg = h->gstotg;
        gstots = h->gstots - gstot;
        gstotb = h->gstotb;
        gdtot = h->gdtot;
        gdtotd = h->gdtotd - gdtot;
        gdtotg = h->gdtotg;
        gdtots = h->gdtots;
        gdtotb = h->gdtotb;
    }
    const Real gdpr = m->rdsmod == 0 ? h->drainConductance : 0.0;
    const Real gspr = m->rdsmod == 0 ? h->sourceConductance : 0.0;
    const Real gjbd = h->rbodymod ? 0.0 : h->gbd, gjbs = h->rbodymod ? 0.0 : h->gbs;
    const Real geltd = h->grgeltd;

    switch (h->rgatemod) {
        case 0:
        case 1:
            if (h->rgatemod == 1) {
                add(h->ggPtr, Lg, Lg, geltd, 0.0);
                add(h->gpgPtr, Lgp, Lg, -geltd, 0.0);
                add(h->ggpPtr, Lg, Lgp, -geltd, 0.0);
            }
            add(h->gpgpPtr, Lgp, Lgp, xcggbi + gIgtotg + (h->rgatemod == 1 ? geltd : 0.0), xcggbr);
            add(h->gpdpPtr, Lgp, Ldp, xcgdbi + gIgtotd, xcgdbr);
            add(h->gpspPtr, Lgp, Lsp, xcgsbi + gIgtots, xcgsbr);
            add(h->gpbpPtr, Lgp, Lbp, xcgbbi + gIgtotb, xcgbbr);
            break;
        default:
            if (h->rgatemod == 2) {
                add(h->ggPtr, Lg, Lg, gcrg, 0.0);
                add(h->ggpPtr, Lg, Lgp, gcrgg, 0.0);
                add(h->gdpPtr, Lg, Ldp, gcrgd, 0.0);
                add(h->gspPtr, Lg, Lsp, gcrgs, 0.0);
                add(h->gbpPtr, Lg, Lbp, gcrgb, 0.0);
            } else {
                add(h->ggPtr, Lg, Lg, geltd, 0.0);
                add(h->ggmPtr, Lg, Lgm, -geltd, 0.0);
                add(h->gmgPtr, Lgm, Lg, -geltd, 0.0);
                add(h->gmgmPtr, Lgm, Lgm, geltd + gcrg, xcgmgmb);
                add(h->gmdpPtr, Lgm, Ldp, gcrgd, xcgmdb);
                add(h->gmgpPtr, Lgm, Lgp, gcrgg, 0.0);
                add(h->gmspPtr, Lgm, Lsp, gcrgs, xcgmsb);
                add(h->gmbpPtr, Lgm, Lbp, gcrgb, xcgmbb);
                add(h->dpgmPtr, Ldp, Lgm, 0.0, xcdgmb);
                add(h->spgmPtr, Lsp, Lgm, 0.0, xcsgmb);
                add(h->bpgmPtr, Lbp, Lgm, 0.0, xcbgmb);
            }
            add(h->rgatemod == 2 ? h->gpgPtr : h->gpgmPtr, Lgp, h->rgatemod == 2 ? Lg : Lgm, -gcrg,
                0.0);
            add(h->gpgpPtr, Lgp, Lgp, xcggbi + gIgtotg - gcrgg, xcggbr);
            add(h->gpdpPtr, Lgp, Ldp, xcgdbi + gIgtotd - gcrgd, xcgdbr);
            add(h->gpspPtr, Lgp, Lsp, xcgsbi + gIgtots - gcrgs, xcgsbr);
            add(h->gpbpPtr, Lgp, Lbp, xcgbbi + gIgtotb - gcrgb, xcgbbr);
            break;
    }
    if (m->rdsmod) {
        add(h->dgpPtr, Ld, Lgp, gdtotg, 0.0);
        add(h->dspPtr, Ld, Lsp, gdtots, 0.0);
        add(h->dbpPtr, Ld, Lbp, gdtotb, 0.0);
        add(h->sdpPtr, Ls, Ldp, gstotd, 0.0);
        add(h->sgpPtr, Ls, Lgp, gstotg, 0.0);
        add(h->sbpPtr, Ls, Lbp, gstotb, 0.0);
    }
    const Real ggidld = h->ggidld, ggidlg = h->ggidlg, ggidlb = h->ggidlb;
    const Real ggisls = h->ggisls, ggislg = h->ggislg, ggislb = h->ggislb;
    const Real gidl = ggidld + ggidlg + ggidlb, gisl = ggislg + ggisls + ggislb;
    add(h->dpdpPtr, Ldp, Ldp,
        gdpr + xcddbi + gdsr + h->gbd - gdtotd + RevSumr + gbdpdp - gIdtotd + ggidld,
        xcddbr + gdsi + RevSumi);
    add(h->dpdPtr, Ldp, Ld, -(gdpr + gdtot), 0.0);
    add(h->dpgpPtr, Ldp, Lgp, Gmr + xcdgbi - gdtotg + gbdpg - gIdtotg + ggidlg, xcdgbr + Gmi);
    add(h->dpspPtr, Ldp, Lsp,
        -(gdsr - xcdsbi + FwdSumr + gdtots - gbdpsp + gIdtots + gidl),
        xcdsbr - gdsi - FwdSumi);
    add(h->dpbpPtr, Ldp, Lbp, -(gjbd + gdtotb - xcdbbi - Gmbsr - gbdpb + gIdtotb - ggidlb),
        xcdbbr + Gmbsi);
    add(h->ddpPtr, Ld, Ldp, -(gdpr - gdtotd), 0.0);
    add(h->ddPtr, Ld, Ld, gdpr + gdtot, 0.0);
    add(h->spdpPtr, Lsp, Ldp,
        -(gdsr - xcsdbi + gstotd + RevSumr - gbspdp + gIstotd + gisl),
        xcsdbr - gdsi - RevSumi);
    add(h->spgpPtr, Lsp, Lgp, -(Gmr - xcsgbi + gstotg - gbspg + gIstotg - ggislg), xcsgbr - Gmi);
    add(h->spspPtr, Lsp, Lsp,
        gspr + xcssbi + gdsr + h->gbs - gstots + FwdSumr + gbspsp - gIstots + ggisls,
        xcssbr + gdsi + FwdSumi);
    add(h->spsPtr, Lsp, Ls, -(gspr + gstot), 0.0);
    add(h->spbpPtr, Lsp, Lbp, -(gjbs + gstotb - xcsbbi + Gmbsr - gbspb + gIstotb - ggislb),
        xcsbbr - Gmbsi);
    add(h->sspPtr, Ls, Lsp, -(gspr - gstots), 0.0);
    add(h->ssPtr, Ls, Ls, gspr + gstot, 0.0);
    add(h->bpdpPtr, Lbp, Ldp, -(gjbd - gbbdp + gIbtotd + ggidld - gisl), xcbdb);
    add(h->bpgpPtr, Lbp, Lgp, -(h->gbgs + gIbtotg + ggidlg + ggislg), xcbgb);
    add(h->bpspPtr, Lbp, Lsp, -(gjbs - gbbsp + gIbtots - gidl + ggisls), xcbsb);
    add(h->bpbpPtr, Lbp, Lbp, gjbd + gjbs - h->gbbs - gIbtotb - ggidlb - ggislb, xcbbb);
    if (h->rbodymod) {
        add(h->dpdbPtr, Ldp, Ldb, -h->gbd, xcdbdb);
        add(h->dbdpPtr, Ldb, Ldp, -h->gbd, xcdbdb);
        add(h->spsbPtr, Lsp, Lsb, -h->gbs, xcsbsb);
        add(h->sbspPtr, Lsb, Lsp, -h->gbs, xcsbsb);
        add(h->dbdbPtr, Ldb, Ldb, h->gbd + h->grbpd + h->grbdb, -xcdbdb);
        add(h->sbsbPtr, Lsb, Lsb, h->gbs + h->grbps + h->grbsb, -xcsbsb);
        add(h->dbbpPtr, Ldb, Lbp, -h->grbpd, 0.0);
        add(h->bpdbPtr, Lbp, Ldb, -h->grbpd, 0.0);
        add(h->dbbPtr, Ldb, Lb, -h->grbdb, 0.0);
        add(h->bdbPtr, Lb, Ldb, -h->grbdb, 0.0);
        add(h->bpbPtr, Lbp, Lb, -h->grbpb, 0.0);
        add(h->bbpPtr, Lb, Lbp, -h->grbpb, 0.0);
        add(h->bpsbPtr, Lbp, Lsb, -h->grbps, 0.0);
        add(h->sbbpPtr, Lsb, Lbp, -h->grbps, 0.0);
        add(h->sbbPtr, Lsb, Lb, -h->grbsb, 0.0);
        add(h->bsbPtr, Lb, Lsb, -h->grbsb, 0.0);
        add(h->bpbpPtr, Lbp, Lbp, h->grbpd + h->grbps + h->grbpb, 0.0);
        add(h->bbPtr, Lb, Lb, h->grbsb + h->grbdb + h->grbpb, 0.0);
    }
    if (h->trnqsmod) add(h->qqPtr, Lq, Lq, 1.0, 0.0);
}

const sBSIM4instance* As(const sGENinstance* i) { return static_cast<const sBSIM4instance*>(i); }

// The node of each local label, in label order.
std::array<int, Lcount> NodesByLabel(const sBSIM4instance* h) {
    return {h->drainNode(),     h->gateNode(),      h->sourceNode(),
            h->bulkNode(),      h->drainPrimeNode(), h->gatePrimeNode(),
            h->gateMidNode(),   h->sourcePrimeNode(), h->bulkPrimeNode,
            h->drainBodyNode,   h->sourceBodyNode,  h->chargeNode};
}

// The current into the device at local row kRow from the AC solution. The row is a constant
// so that the compiler drops the other rows' entries.
template <int kRow>
sIFcomplex RowCurrentOf(sCKTcircuit* ckt, const sBSIM4instance* h) {
    const auto* m = static_cast<const sBSIM4model*>(h->GENmodPtr);
    const std::array<int, Lcount> nodes = NodesByLabel(h);
    const Real* vr = ckt->CKTrhsOld;
    const Real* vi = ckt->CKTirhs;
    // The row's admittance by column label, then the products summed in label order.
    // Columns the row never reaches are known once the admittance is inlined and are skipped:
    // their zero products could only add a zero to a sum that starts at +0, which leaves it
    // as it is.
    Real re[Lcount] = {}, im[Lcount] = {};
    bool reached[Lcount] = {};
    Admittance(ckt, m, h, ckt->CKTomega, [&](Real*, int r, int c, Real g, Real b) {
        if (r != kRow) return;
        re[c] += g;
        im[c] += b;
        reached[c] = true;
    });
    sIFcomplex I{0.0, 0.0};
    for (int k = 0; k < Lcount; k++) {
        if (!reached[k]) continue;
        const int n = nodes[k];
        I.real += re[k] * vr[n] - im[k] * vi[n];
        I.imag += im[k] * vr[n] + re[k] * vi[n];
    }
    I.real *= h->m;
    I.imag *= h->m;
    return I;
}

// The currents into the device at the kRows distinct local rows `rows`, from one pass over
// the admittance; each is summed exactly as RowCurrentOf sums its row.
template <int kRows>
void RowCurrents(sCKTcircuit* ckt, const sBSIM4instance* h, const int* rows, sIFcomplex* out) {
    const auto* m = static_cast<const sBSIM4model*>(h->GENmodPtr);
    const std::array<int, Lcount> nodes = NodesByLabel(h);
    const Real* vr = ckt->CKTrhsOld;
    const Real* vi = ckt->CKTirhs;
    Real re[kRows][Lcount] = {}, im[kRows][Lcount] = {};
    Admittance(ckt, m, h, ckt->CKTomega, [&](Real*, int r, int c, Real g, Real b) {
        for (int k = 0; k < kRows; k++)
            if (r == rows[k]) {
                re[k][c] += g;
                im[k][c] += b;
            }
    });
    for (int j = 0; j < kRows; j++) {
        sIFcomplex I{0.0, 0.0};
        for (int k = 0; k < Lcount; k++) {
            const int n = nodes[k];
            I.real += re[j][k] * vr[n] - im[j][k] * vi[n];
            I.imag += im[j][k] * vr[n] + re[j][k] * vi[n];
        }
        I.real *= h->m;
        I.imag *= h->m;
        out[j] = I;
    }
}

// The local rows of the terminal currents, in the order the small-signal load keeps them:
// the outer drain, source and bulk rows where a resistance separates them from the internal
// nodes (the internal ones otherwise), then the internal gate where the gate has no
// resistance and is not grounded (-1 where the gate current is taken from the other three).
enum : int { kKeepD, kKeepS, kKeepB, kKeepG };
std::array<int, sBSIM4instance::kAcRows> TerminalRows(const sBSIM4instance* h) {
    return {h->drainNode() != h->drainPrimeNode() ? int(Ld) : int(Ldp),
            h->sourceNode() != h->sourcePrimeNode() ? int(Ls) : int(Lsp),
            h->bulkNode() != h->bulkPrimeNode ? int(Lb) : int(Lbp),
            h->gateNode() == h->gatePrimeNode() && h->gateNode() != 0 ? int(Lgp) : -1};
}

// Whether the rows kept by the small-signal load hold for the present bias and frequency.
bool RowsKept(const sCKTcircuit* ckt, const sBSIM4instance* h) {
    return h->acRowsKept && h->acRowsOmega == ckt->CKTomega;
}

// The current into the device at kept row k, summed as RowCurrentOf sums the row.
sIFcomplex KeptRowCurrent(const sCKTcircuit* ckt, const sBSIM4instance* h, int k) {
    const Real* vr = ckt->CKTrhsOld;
    const Real* vi = ckt->CKTirhs;
    sIFcomplex I{0.0, 0.0};
    for (int j = 0, n = h->acRowCount[k]; j < n; j++) {
        const sBSIM4instance::sAcRowEntry& e = h->acRow[k][j];
        I.real += e.re * vr[e.node] - e.im * vi[e.node];
        I.imag += e.im * vr[e.node] + e.re * vi[e.node];
    }
    I.real *= h->m;
    I.imag *= h->m;
    return I;
}

// The terminal currents read the rows of the outer and the internal drain, source and bulk
// nodes and of the internal gate.
sIFcomplex RowCurrent(sCKTcircuit* ckt, const sBSIM4instance* h, int row) {
    switch (row) {
        case Ld: return RowCurrentOf<Ld>(ckt, h);
        case Ldp: return RowCurrentOf<Ldp>(ckt, h);
        case Ls: return RowCurrentOf<Ls>(ckt, h);
        case Lsp: return RowCurrentOf<Lsp>(ckt, h);
        case Lb: return RowCurrentOf<Lb>(ckt, h);
        case Lbp: return RowCurrentOf<Lbp>(ckt, h);
        default: return RowCurrentOf<Lgp>(ckt, h);  // the internal gate, the one row left
    }
}

// The terminal rows of one device summed by column in emission order, each from +0.
struct sKeptRows {
    static constexpr int kRows = sBSIM4instance::kAcRows;
    signed char keep[Lcount];
    Real re[kRows][Lcount] = {}, im[kRows][Lcount] = {};
    std::uint16_t reached[kRows] = {};

    explicit sKeptRows(const sBSIM4instance* h) {
        const std::array<int, kRows> rows = TerminalRows(h);
        for (int c = 0; c < Lcount; c++) keep[c] = -1;
        for (int k = 0; k < kRows; k++)
            if (rows[k] >= 0) keep[rows[k]] = static_cast<signed char>(k);
    }
    void Add(int r, int c, Real g, Real b) {
        if (const int k = keep[r]; k >= 0) {
            re[k][c] += g;
            im[k][c] += b;
            reached[k] = static_cast<std::uint16_t>(reached[k] | 1u << c);
        }
    }
    // The rows into the instance, in label order; slot[k][c] is where column c of row k went.
    void Store(sBSIM4instance* h, int (*slot)[Lcount] = nullptr) const {
        const std::array<int, Lcount> nodes = NodesByLabel(h);
        for (int k = 0; k < kRows; k++) {
            int n = 0;
            for (unsigned bits = reached[k]; bits; bits &= bits - 1) {  // in label order
                const int c = __builtin_ctz(bits);
                if (slot) slot[k][c] = n;
                h->acRow[k][n++] = {re[k][c], im[k][c], nodes[c]};
            }
            h->acRowCount[k] = static_cast<unsigned char>(n);
        }
    }
};

// Makes the instance's fixed entries from the admittance with the frequency left open; false
// where an imaginary part is not of their form (the device is then formed at each point).
bool MakeFixedEntries(const sCKTcircuit* ckt, const sBSIM4model* m, sBSIM4instance* h) {
    if (h->acnqsmod) return false;
    struct sOpen {
        Real* e;
        int r, c;
        Real g;
        sOmegaSum b;
    };
    sOpen open[64];
    int n = 0;
    bool ok = true;
    Admittance(ckt, m, h, sOmega{}, [&](Real* e, int r, int c, Real g, const sOmegaSum& b) {
        if (n == 64 || !b.ok) ok = false;
        else open[n++] = {e, r, c, g, b};
    });
    if (!ok) return false;
    if (h->acFixedCap < n) {
        auto* grown = static_cast<sBSIM4instance::sAcFixedEntry*>(
            std::realloc(h->acFixed, sizeof(sBSIM4instance::sAcFixedEntry) * std::size_t(n)));
        if (!grown) return false;
        h->acFixed = grown;
        h->acFixedCap = n;
    }
    // The kept rows' real sums now; their imaginary sums are formed at each point.
    sKeptRows rows(h);
    for (int i = 0; i < n; i++) rows.Add(open[i].r, open[i].c, open[i].g, 0.0);
    int slot[sKeptRows::kRows][Lcount];
    rows.Store(h, slot);
    const Real M = h->m;
    std::uint16_t begun[sKeptRows::kRows] = {};
    for (int i = 0; i < n; i++) {
        const sOpen& o = open[i];
        sBSIM4instance::sAcFixedEntry& x = h->acFixed[i];
        const int k = rows.keep[o.r];
        x.e = o.e;
        x.keep = k >= 0 ? &h->acRow[k][slot[k][o.c]].im : &h->acFixedScratch;
        x.first = k < 0 || !(begun[k] & 1u << o.c);
        if (k >= 0) begun[k] = static_cast<std::uint16_t>(begun[k] | 1u << o.c);
        x.g = M * o.g;
        for (int j = 0; j < 4; j++) x.c[j] = j < o.b.n ? o.b.c[j] : 0.0;
        x.z = o.b.z;
        x.n = o.b.n;
        x.neg = o.b.neg;
    }
    h->acFixedCount = n;
    return true;
}

// The fixed entries at angular frequency w: each stamped and each kept row summed as the
// admittance formed at w would.
void StampFixedEntries(sBSIM4instance* h, Real w) {
    const Real M = h->m;
    const sBSIM4instance::sAcFixedEntry* x = h->acFixed;
    for (const auto* end = x + h->acFixedCount; x < end; x++) {
        Real b = x->z;
        if (const int n = x->n) {
            Real s = x->c[0] * w;
            if (n > 1) {
                s = s + x->c[1] * w;
                if (n > 2) {
                    s = s + x->c[2] * w;
                    if (n > 3) s = s + x->c[3] * w;
                }
            }
            s = s + x->z;
            b = x->neg ? -s : s;
        }
        ACadd(x->e, x->g, M * b);
        *x->keep = (x->first ? Real(0.0) : *x->keep) + b;
    }
}

}  // namespace

void BSIM4acLoad(sGENmodel* models, sCKTcircuit* ckt) {
    const Real w = ckt->CKTomega;
    for (auto* m = static_cast<sBSIM4model*>(models); m;
         m = static_cast<sBSIM4model*>(m->GENnextModel))
        for (auto* h = static_cast<sBSIM4instance*>(m->GENinstances); h;
             h = static_cast<sBSIM4instance*>(h->GENnextInstance)) {
            if (h->acFixedState == 0) h->acFixedState = MakeFixedEntries(ckt, m, h) ? 1 : -1;
            if (h->acFixedState > 0) {
                StampFixedEntries(h, w);
            } else {
                const Real M = h->m;
                // The terminal rows are summed by column while the entries are added, so that
                // the terminal currents of this frequency need not form the admittance again.
                sKeptRows rows(h);
                Admittance(ckt, m, h, w, [&](Real* e, int r, int c, Real g, Real b) {
                    ACadd(e, M * g, M * b);
                    rows.Add(r, c, g, b);
                });
                rows.Store(h);
            }
            h->acRowsOmega = w;
            h->acRowsKept = true;
        }
}

sIFcomplex B4_cplxId(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    if (RowsKept(ckt, h)) return KeptRowCurrent(ckt, h, kKeepD);
    return RowCurrent(ckt, h, TerminalRows(h)[kKeepD]);
}

sIFcomplex B4_cplxIs(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    if (RowsKept(ckt, h)) return KeptRowCurrent(ckt, h, kKeepS);
    return RowCurrent(ckt, h, TerminalRows(h)[kKeepS]);
}

sIFcomplex B4_cplxIb(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    if (RowsKept(ckt, h)) return KeptRowCurrent(ckt, h, kKeepB);
    return RowCurrent(ckt, h, TerminalRows(h)[kKeepB]);
}

sIFcomplex B4_cplxIg(sCKTcircuit* ckt, sGENinstance* inst) {
    const sBSIM4instance* h = As(inst);
    if (RowsKept(ckt, h)) {
        // A kept gate row reaches its own column at least.
        if (h->acRowCount[kKeepG] > 0) return KeptRowCurrent(ckt, h, kKeepG);
        const sIFcomplex d = KeptRowCurrent(ckt, h, kKeepD), s = KeptRowCurrent(ckt, h, kKeepS),
                         b = KeptRowCurrent(ckt, h, kKeepB);
        return {-(d.real + s.real + b.real), -(d.imag + s.imag + b.imag)};
    }
    if (h->gateNode() == h->gatePrimeNode() && h->gateNode() != 0) return RowCurrent(ckt, h, Lgp);
    // The negative sum of the other three terminal currents, their rows read in one pass.
    const int rows[3] = {h->drainNode() != h->drainPrimeNode() ? int(Ld) : int(Ldp),
                         h->sourceNode() != h->sourcePrimeNode() ? int(Ls) : int(Lsp),
                         h->bulkNode() != h->bulkPrimeNode ? int(Lb) : int(Lbp)};
    sIFcomplex I[3];
    RowCurrents<3>(ckt, h, rows, I);
    const sIFcomplex &d = I[0], &s = I[1], &b = I[2];
    return {-(d.real + s.real + b.real), -(d.imag + s.imag + b.imag)};
}

}  // namespace SPICE_NS
