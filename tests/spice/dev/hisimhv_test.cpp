// The HiSIM-HV MOSFET's records, tables, setup and temperature pass: the parameter tables and
// setters, the defaults and the version and selector corrections, every range check with its
// text, internal nodes and matrix elements for the resistance, body, thermal and NQS options,
// the binning, and the size- and temperature-dependent values against hand-worked numbers.
#include "devbench.h"

#include "spice/dev/bsim4/bsim4dual.h"
#include "spice/dev/hisimhv/hsmhvdefs.h"
#include "spice/dev/hisimhv/hsmhvtemp.h"
#include "spice/shared/log/spiceerror.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>

namespace SPICE_NS {
namespace {

// A bench on which the HiSIM-HV descriptor stands in the device table for the test's length
// (the family is not registered yet).
class HvBench {
public:
    // The bench is built in the initializer, before the slot is saved and replaced, so the value
    // kept in saved_ is the one that stands in the table once the bench exists.
    HvBench() : bench_(std::make_unique<DevBench>()) {
        saved_ = DEVices[DEV_HISIMHV];
        DEVices[DEV_HISIMHV] = &HSMHVinfo;
    }
    // The bench goes first, while HSMHVinfo still stands in the slot, so its teardown sees the
    // same descriptor its models and instances were made with. Left to the member's own destructor
    // it would run after the slot had been put back.
    ~HvBench() {
        bench_.reset();
        DEVices[DEV_HISIMHV] = saved_;
    }
    DevBench& b() { return *bench_; }

    // Creates the model and gives it a channel type through the setter, id 1 for nmos and 2 for
    // pmos. The value must be non-zero, since a zero flag leaves the type as it was.
    sHSMHVmodel* Model(const char* name, bool pmos = false) {
        auto* m = static_cast<sHSMHVmodel*>(b().Model(DEV_HISIMHV, name));
        uIFvalue v{};
        v.iValue = 1;
        EXPECT_EQ(OK, HSMHVmParam(pmos ? 2 : 1, &v, m));
        return m;
    }
    // Looks the keyword up among the model parameters and sets it by id. ASSERT_GT leaves this
    // helper only, not the calling test, so an unknown keyword is recorded as a failure and the
    // test runs on without the value.
    static void Set(sHSMHVmodel* m, const char* keyword, Real value) {
        const int id = DevBench::Id(DEV_HISIMHV, keyword, true);
        ASSERT_GT(id, 0) << keyword;
        uIFvalue v{};
        // The id decides which member of the value is filled: corsrd 3.0 goes in as the integer 3,
        // while tcjbd, whose id is 92, and the ids above it go in as reals. The version takes a
        // string and can't be set through this helper.
        if (id < 92) v.iValue = int(value);  // the selectors
        else v.rValue = value;
        EXPECT_EQ(OK, HSMHVmParam(id, &v, m)) << keyword;
    }
    sHSMHVinstance* Inst(sHSMHVmodel* m, const char* name,
                         std::initializer_list<const char*> nodes = {"d", "g", "s", "b"}) {
        return static_cast<sHSMHVinstance*>(b().InstOn(m, name, nodes));
    }
    // The instance twin of the setter above. Here the integer parameters are named one by one,
    // because no id boundary is used to tell them from the reals; a new integer instance parameter
    // has to be added to the condition.
    static void Set(sHSMHVinstance* h, const char* keyword, Real value) {
        const int id = DevBench::Id(DEV_HISIMHV, keyword);
        ASSERT_GT(id, 0) << keyword;
        uIFvalue v{};
        if (id == HV_COSELFHEAT || id == HV_COSUBNODE || id == HV_CORBNET || id == HV_CORG)
            v.iValue = int(value);
        else
            v.rValue = value;
        EXPECT_EQ(OK, HSMHVparam(id, &v, h)) << keyword;
    }
    // Setup and temperature pass; the log they write.
    std::string Setup() {
        // The capture has to be in place before Setup runs, and the text is returned by value, so
        // it outlives the capture.
        LogCapture log;
        b().Setup();
        return log.Text();
    }

private:
    std::unique_ptr<DevBench> bench_;
    sDeviceInfo* saved_ = nullptr;
};

// Counts matches including overlapping ones, as the search resumes one character after the last
// hit: "aa" occurs twice in "aaa". An empty pattern would match at each position, so callers pass
// real text.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Rebuilds the message of a two-sided check. %e prints six decimals, so VMAX at 5e5 reads
// 5.000000e+05 with the range [1.000000e+06 , 2.000000e+07]. The spacing and the newline count
// too, because the results are compared with whole logs.
std::string RangeText(const char* name, double value, double lo, double hi) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "warning(HiSIMHV): The model/instance parameter %s (= %e) must be in the range "
                  "[%e , %e].\n",
                  name, value, lo, hi);
    return buf;
}
// The message of a check that has a lower bound alone. A value equal to the bound is not reported:
// rd25 at 0 passes silently in ChecksAtBoundsNanAndOrder.
std::string MinText(const char* name, double value, double lo) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "warning(HiSIMHV): The model/instance parameter %s (= %e) must be greater "
                  "than %e.\n",
                  name, value, lo);
    return buf;
}

TEST(HisimhvTables, RowsIdsAndFieldsAreOneToOne) {
    HvBench hb;
    ASSERT_EQ(597, HSMHVinfo.numModelParms);
    ASSERT_EQ(38, HSMHVinfo.numInstanceParms);
    std::set<int> ids, fields;
    std::set<std::string> keywords;
    for (int i = 0; i < kHVnumModelParms; i++) {
        const sIFparm& row = HSMHVmPTable[i];
        // insert().second is false when the entry was already there, so a repeated id or keyword
        // fails at its second row, with the keyword in the message.
        EXPECT_TRUE(ids.insert(row.id).second) << row.keyword;
        EXPECT_TRUE(keywords.insert(row.keyword).second) << row.keyword;
        const int f = HSMHVmodelField(row.id);
        ASSERT_GE(f, 0) << row.keyword;
        // Ids 1 and 2 are nmos and pmos, which share a field and would fail the uniqueness check.
        // Leaving them out makes 595 distinct fields from 597 rows, and the shared one brings the
        // sum below to 596.
        if (row.id > 2) {
            EXPECT_TRUE(fields.insert(f).second) << row.keyword;
        }
    }
    EXPECT_EQ(596u, fields.size() + 1);  // nmos and pmos share the type's field
    // Telling rows and ids.
    auto id = [](const char* k) { return DevBench::Id(DEV_HISIMHV, k, true); };
    EXPECT_EQ(198, id("vbsmin"));
    EXPECT_EQ(500, id("vmax"));
    // The binning coefficients of one parameter lie 1000 apart: vmax has 1100, 2100 and 3100 for
    // its l, w and p forms, and vover follows the same step from 1199 to 3199.
    EXPECT_EQ(1100, id("lvmax"));
    EXPECT_EQ(2100, id("wvmax"));
    EXPECT_EQ(3100, id("pvmax"));
    EXPECT_EQ(1199, id("lvover"));
    EXPECT_EQ(3199, id("pvover"));
    EXPECT_EQ(92, id("tcjbd"));
    EXPECT_EQ(1005, id("wbinn"));
    // A row's position is separate from its id: vbsmin has id 198 but stands at row 29. Code that
    // indexes the table by id would pick the wrong row.
    EXPECT_STREQ("nmos", HSMHVmPTable[0].keyword);
    EXPECT_STREQ("version", HSMHVmPTable[5].keyword);
    EXPECT_STREQ("vbsmin", HSMHVmPTable[29].keyword);
    EXPECT_STREQ("lmin", HSMHVmPTable[315].keyword);
    EXPECT_STREQ("lvmax", HSMHVmPTable[321].keyword);
    EXPECT_STREQ("pvover", HSMHVmPTable[596].keyword);
    // Ids without a parameter must give -1 rather than a neighbour's field. 1006 comes right after
    // wbinn at 1005, and 1099 right before lvmax at 1100.
    for (int bad : {0, 9, 10, 514, 1006, 1099, 1500, 3514})
        EXPECT_EQ(-1, HSMHVmodelField(bad)) << bad;
}

TEST(HisimhvTables, EachKeywordSetsItsFieldAndOnlyItsFlag) {
    HvBench hb;
    for (int i = 2; i < kHVnumModelParms; i++) {
        const sIFparm& row = HSMHVmPTable[i];
        if (row.dataType == IF_STRING) continue;
        // A new model for each row, named after its keyword, so no flag from an earlier row is
        // counted. It is made on the bench directly because HvBench::Model would already have run
        // the nmos or pmos setter.
        auto* m = static_cast<sHSMHVmodel*>(hb.b().Model(DEV_HISIMHV, row.keyword));
        uIFvalue v{};
        v.iValue = 7;
        v.rValue = 0.25;
        ASSERT_EQ(OK, HSMHVmParam(row.id, &v, m)) << row.keyword;
        // Counting the flags as well as testing the expected one catches a setter that marks a
        // second parameter as given.
        EXPECT_EQ(1u, m->givenFlags.count()) << row.keyword;
        EXPECT_TRUE(m->given(HSMHVmodelField(row.id))) << row.keyword;
    }
    auto* m = hb.Model("plain");
    uIFvalue v{};
    v.rValue = 2.5;
    // 1500 has no field behind it, as the table test shows, and the setter must refuse it rather
    // than store the value somewhere.
    EXPECT_EQ(E_BADPARM, HSMHVmParam(1500, &v, m));
    HvBench::Set(m, "lvmax", 3.0);
    EXPECT_EQ(3.0, m->lvmax);
    HvBench::Set(m, "rd", 0.02);
    EXPECT_EQ(Real(0.02), m->rd);
    // A zero type flag changes nothing; pmos after nmos leaves a p-channel.
    v.iValue = 0;
    EXPECT_EQ(OK, HSMHVmParam(2, &v, m));
    EXPECT_EQ(1, m->type);
    v.iValue = 1;
    EXPECT_EQ(OK, HSMHVmParam(2, &v, m));
    EXPECT_EQ(-1, m->type);
}

TEST(HisimhvTables, InstanceSetterAndIc) {
    HvBench hb;
    auto* m = hb.Model("n");
    auto* h = hb.Inst(m, "m1");
    // The vector fills vds, vgs and vbs in that order. A shorter one is accepted and leaves the
    // remaining flags unset, so setup can still tell which voltages were given.
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {5.0}));
    EXPECT_TRUE(h->given(HVI_icVDS));
    EXPECT_FALSE(h->given(HVI_icVGS));
    EXPECT_FALSE(h->given(HVI_icVBS));
    EXPECT_EQ(OK, DevBench::SetVec(h, "ic", {5.0, 3.0, -1.0}));
    EXPECT_EQ(5.0, h->icVDS);
    EXPECT_EQ(3.0, h->icVGS);
    EXPECT_EQ(-1.0, h->icVBS);
    // Cleared beforehand so that a partial write would show: four values must be refused before
    // the first, 1.0, reaches icVDS.
    h->icVDS = 0.0;
    EXPECT_THROW(DevBench::SetVec(h, "ic", {1.0, 2.0, 3.0, 4.0}), SpiceUnwind);
    EXPECT_EQ(0.0, h->icVDS);
    EXPECT_EQ(OK, DevBench::SetFlag(h, "off"));
    EXPECT_EQ(1, h->off);
    uIFvalue v{};
    v.rValue = 1.0;
    for (int bad : {40, 44, 48, 59, 73, 81, 84, 85, 92}) EXPECT_EQ(E_BADPARM, HSMHVparam(bad, &v, h));
    // Setting l twice marks the same flag again, so the count stays at two, and the later value
    // replaces the earlier.
    auto* fresh = hb.Inst(m, "m2");
    HvBench::Set(fresh, "l", 1e-6);
    HvBench::Set(fresh, "w", 2e-6);
    HvBench::Set(fresh, "l", 3e-6);
    EXPECT_EQ(2u, fresh->givenFlags.count());
    EXPECT_EQ(Real(3e-6), fresh->l);
}

TEST(HisimhvSetup, DefaultsVersionAndSelectors) {
    HvBench hb;
    // This model bypasses HvBench::Model and never receives a type, so setup has to supply the
    // n-channel default checked below.
    auto* n = static_cast<sHSMHVmodel*>(hb.b().Model(DEV_HISIMHV, "bare"));
    auto* p = hb.Model("p", true);
    auto* old = hb.Model("old");
    uIFvalue v{};
    // The setter accepts the older version string without complaint. The correction comes in
    // setup, which replaces it with 1.20 and logs the notice once, since just one model here asks
    // for another version.
    v.sValue = strdup("1.10");
    ASSERT_EQ(OK, HSMHVmParam(6, &v, old));
    // 2 is not a value this selector accepts, so setup puts it back to 0 and reports it, again
    // once.
    HvBench::Set(old, "corbnet", 2);
    const std::string log = hb.Setup();
    EXPECT_EQ(1, n->type);
    EXPECT_EQ(1, n->noise);
    EXPECT_STREQ("1.20", n->version);
    EXPECT_EQ(3, n->corsrd);
    EXPECT_EQ(1, n->coovlp);
    EXPECT_EQ(Real(3e-8), n->tox);
    // These two defaults depend on the channel type: mueph1 is 25000 and bb 2 for n-channel, 9000
    // and 1 for p-channel. The type must therefore be settled before the defaults are filled in.
    EXPECT_EQ(25000.0, n->mueph1);
    EXPECT_EQ(2.0, n->bb);
    EXPECT_EQ(9000.0, p->mueph1);
    EXPECT_EQ(1.0, p->bb);
    EXPECT_EQ(1.0, n->lmax);
    EXPECT_EQ(0.0, n->lvmax);
    // The nominal temperature defaults to 27 degrees Celsius and is kept in kelvin: 27 + 273.15 =
    // 300.15.
    EXPECT_EQ(Real(300.15), n->tnomK);
    // The model field keeps the user's unit and mks holds the converted copy: 1e7 cm/s becomes 1e5
    // m/s. Code that reads vmax must know which of the two it has.
    EXPECT_EQ(Real(1e7 / 100.0), n->mks.vmax);
    EXPECT_FALSE(n->given(HVF_tox));  // a default never counts as given
    EXPECT_STREQ("1.20", old->version);
    EXPECT_EQ(1u, Count(log, "          1.20 is only available for VERSION. \n"));
    EXPECT_EQ(0, old->corbnet);
    EXPECT_EQ(1u, Count(log, "warning(HiSIMHV): CORBNET has been set to its default value: 0.\n"));
}

TEST(HisimhvSetup, AliasesAndSymmetricDevice) {
    HvBench hb;
    // Both names of a quantity are given here on purpose. lover wins over lovers (5e-8, not 7e-8)
    // and rd26 over qovsm (0.5, not 0.3), whatever value the second name carried.
    auto* a = hb.Model("a");
    HvBench::Set(a, "lover", 5e-8);
    HvBench::Set(a, "lovers", 7e-8);
    HvBench::Set(a, "rd26", 0.5);
    HvBench::Set(a, "qovsm", 0.3);
    HvBench::Set(a, "ldrift", 2e-6);
    // With cosym set, the source side takes over the drain side's values where its own are not
    // given. ldrift3e-6 travels two steps, first to ldrift2 and from there to ldrift2s, so the
    // alias must be resolved before the copy.
    auto* s = hb.Model("s");
    HvBench::Set(s, "cosym", 1);
    HvBench::Set(s, "lover", 5e-8);
    HvBench::Set(s, "cgdo", 1e-10);
    HvBench::Set(s, "ldrift", 3e-6);
    // The counterpart: a given rs of 0.004 survives cosym. As cgdo is not given, cgso stays 0 and
    // unflagged; a flag there would make the zero look like the user's choice.
    auto* t = hb.Model("t");
    HvBench::Set(t, "cosym", 1);
    HvBench::Set(t, "rs", 0.004);
    hb.Setup();
    EXPECT_EQ(Real(5e-8), a->lovers);
    EXPECT_EQ(0.5, a->qovsm);
    EXPECT_EQ(Real(2e-6), a->ldrift2);
    EXPECT_EQ(Real(1e-6), s->lovers);  // the drain side's, not lover
    EXPECT_EQ(Real(0.005), s->rs);
    EXPECT_EQ(Real(1e-10), s->cgso);
    // The given flag is copied along with the value, so later code treats cgso as if the user had
    // set it.
    EXPECT_TRUE(s->given(HVF_cgso));
    EXPECT_EQ(Real(3e-6), s->ldrift2s);
    EXPECT_EQ(Real(0.004), t->rs);
    EXPECT_EQ(0.0, t->cgso);
    EXPECT_FALSE(t->given(HVF_cgso));
}

// Each case: a model keyword, a value outside its range, and the check's text.
struct sCheckCase {
    const char* keyword;
    double value;
    // The complete expected log, not a fragment. A value that trips several checks lists their
    // messages in the order they are written, as for tox and xwd.
    std::string text;
};

TEST(HisimhvSetup, EveryRangeCheckReportsWithItsText) {
    // The upper bound of cgso and cgdo depends on the oxide thickness. At the default tox of 3e-8
    // it is about 1.15e-6, so a cgso of 1 lies above it.
    const double cgMax = 100.0 * 3.9 * 8.8541878e-17 / 3e-8;
    const std::vector<sCheckCase> cases = {
        {"vmax", 5e5, RangeText("VMAX", 5e5, 1e6, 2e7)},
        {"bgtmp1", 1e-3, RangeText("BGTMP1", 1e-3, 5e-5, 1e-4)},
        {"bgtmp2", 2e-6, RangeText("BGTMP2", 2e-6, -1e-6, 1e-6)},
        {"eg0", 1.5, RangeText("EG0", 1.5, 1.0, 1.3)},
        {"vfbover", 2, RangeText("VFBOVER", 2, -1, 1)},
        {"vfbc", 0, RangeText("VFBC", 0, -1.2, -0.8)},
        {"nsubc", 1e15, RangeText("NSUBC", 1e15, 1e16, 1e19)},
        {"nsubp", 1e20, RangeText("NSUBP", 1e20, 1e16, 1e19)},
        {"scp1", 60, RangeText("SCP1", 60, 0, 50)},
        {"scp2", -1, RangeText("SCP2", -1, 0, 50)},
        {"scp3", 1, RangeText("SCP3", 1, 0, 1e-3)},
        {"sc1", 300, RangeText("SC1", 300, 0, 200)},
        {"sc2", 51, RangeText("SC2", 51, 0, 50)},
        {"sc3", 1, RangeText("SC3", 1, 0, 1e-3)},
        {"pgd1", 0.1, RangeText("PGD1", 0.1, 0, 0.05)},
        {"pgd3", 2, RangeText("PGD3", 2, 0, 1)},
        {"ndep", 2, RangeText("NDEP", 2, 0, 1)},
        {"ninv", 2, RangeText("NINV", 2, 0, 1)},
        {"muecb0", 10, RangeText("MUECB0", 10, 100, 1e5)},
        {"muecb1", 10, RangeText("MUECB1", 10, 15, 1e4)},
        {"mueph1", 100, RangeText("MUEPH1", 100, 2000, 3e4)},
        {"vtmp", 3, RangeText("VTMP", 3, -2, 1)},
        {"muesr1", 1e17, RangeText("MUESR1", 1e17, 1e14, 1e16)},
        {"muetmp", 3, RangeText("MUETMP", 3, 0.5, 2)},
        {"clm1", 2, RangeText("CLM1", 2, 0.01, 1)},
        {"clm2", 3, RangeText("CLM2", 3, 1, 2)},
        {"clm3", 6, RangeText("CLM3", 6, 1, 5)},
        {"wfc", 1, RangeText("WFC", 1, -5e-15, 1e-6)},
        {"cgso", 1, RangeText("CGSO", 1, 0, cgMax)},
        {"cgdo", -1, RangeText("CGDO", -1, 0, cgMax)},
        {"pthrou", 1, RangeText("PTHROU", 1, 0, 0.05)},
        {"ibpc1", -1, RangeText("IBPC1", -1, 0, 1e12)},
        {"ibpc2", 2e12, RangeText("IBPC2", 2e12, 0, 1e12)},
        {"cvdsover", 2, RangeText("CVDSOVER", 2, 0, 1)},
        {"nsti", 1e15, RangeText("NSTI", 1e15, 1e16, 1e19)},
        {"cgbo", -1,
         "warning(HiSIMHV): CGBO = -1.000000e+00\nwarning(HiSIMHV): The model parameter CGBO "
         "must not be less than 0.0.\n"},
        {"npext", 1e19, RangeText("NPEXT", 1e19, 1e16, 1e18)},
        {"rd", 1, RangeText("RD", 1, 0, 0.1)},
        {"rd22", 1, RangeText("RD22", 1, -5, 0)},
        {"rd23", 3, RangeText("RD23", 3, 0, 2)},
        {"rd24", 1, RangeText("RD24", 1, 0, 0.1)},
        {"rdict1", 11, RangeText("RDICT1", 11, -10, 10)},
        {"rdov13", 2, RangeText("RDOV13", 2, 0, 1)},
        {"rdslp1", -11, RangeText("RDSLP1", -11, -10, 10)},
        {"rdvb", 3, RangeText("RDVB", 3, 0, 2)},
        {"rdvd", 3, RangeText("RDVD", 3, 0, 2)},
        {"rdvg11", -1, MinText("RDVG11", -1, 0)},
        {"rs", 0.1, RangeText("RS", 0.1, 0, 0.01)},
        {"rth0", 11, RangeText("RTH0", 11, 0, 10)},
        {"vover", 2, RangeText("VOVER", 2, 0, 1)},
        // A negative tox turns the upper bound of the overlap capacitances negative.
        {"tox", -1e-9,
         RangeText("CGSO", 0, 0, 100.0 * 3.9 * 8.8541878e-17 / -1e-9) +
             RangeText("CGDO", 0, 0, 100.0 * 3.9 * 8.8541878e-17 / -1e-9) +
             "warning(HiSIMHV): TOX = -1.000000e-09\n warning(HiSIMHV): The model parameter TOX "
             "must be positive.\n"},
        {"xld", 1e-7, RangeText("XLD", 1e-7, 0, 5e-8)},
        // xwdc defaults to xwd.
        {"xwd", 1e-6, RangeText("XWD", 1e-6, -1e-8, 1e-7) + RangeText("XWDC", 1e-6, -1e-8, 1e-7)},
        {"xwdc", -1e-6, RangeText("XWDC", -1e-6, -1e-8, 1e-7)},
        {"rsh", 1, RangeText("RSH", 1, 0, 1e-3)},
        {"rshg", 200, RangeText("RSHG", 200, 0, 100)},
        {"xqy", 1e-7, RangeText("XQY", 1e-7, 0, 5e-8)},
        {"vbi", 2, RangeText("VBI", 2, 1.0, 1.2)},
        {"parl2", 1e-7, RangeText("PARL2", 1e-7, 0, 5e-8)},
        {"lp", 1e-6, RangeText("LP", 1e-6, 0, 3e-7)},
        {"pgd2", 2, RangeText("PGD2", 2, 0, 1.5)},
        {"pgd4", 4, RangeText("PGD4", 4, 0, 3)},
        {"mueph0", 0.2, RangeText("MUEPH0", 0.2, 0.25, 0.35)},
        {"muesr0", 3, RangeText("MUESR0", 3, 1.8, 2.2)},
        {"lpext", 0, RangeText("LPEXT", 0, 1e-50, 1e-5)},
        {"scp21", 6, RangeText("SCP21", 6, 0, 5)},
        {"scp22", 1, RangeText("SCP22", 1, 0, 0.05)},
        {"bs1", 1, RangeText("BS1", 1, 0, 0.1)},
        {"bs2", 0.1, RangeText("BS2", 0.1, 0.5, 1)},
        {"clm5", 6, RangeText("CLM5", 6, 0, 5)},
        {"clm6", -1, RangeText("CLM6", -1, 0, 5)},
        {"voverp", 3, RangeText("VOVERP", 3, 0, 2)},
        {"qme1", 1e-6, RangeText("QME1", 1e-6, 0, 3e-7)},
        {"qme2", 4, RangeText("QME2", 4, 0, 3)},
        {"qme3", 1e-9, RangeText("QME3", 1e-9, 0, 8e-10)},
        {"glpart1", 2, RangeText("GLPART1", 2, 0, 1)},
        {"tnom", 40, RangeText("TNOM", 40, 22, 32)},
        {"ddltmax", 20, RangeText("DDLTMAX", 20, 1, 10)},
        {"ddltict", 30, RangeText("DDLTICT", 30, -3, 20)},
        {"ddltslp", -1, RangeText("DDLTSLP", -1, 0, 20)},
        {"mphdfm", 4, RangeText("MPHDFM", 4, -3, 3)},
        {"cvb", 1, RangeText("CVB", 1, -0.1, 0.2)},
        {"cvbk", 1, RangeText("CVBK", 1, -0.1, 0.2)},
        {"rd20", 40, RangeText("RD20", 40, 0, 30)},
        {"rd21", 2, RangeText("RD21", 2, 0, 1)},
        {"rd22d", 3, RangeText("RD22D", 3, 0, 2)},
        {"rd25", -1, MinText("RD25", -1, 0)},
        {"rdtemp1", 1, RangeText("RDTEMP1", 1, -1e-3, 1e-2)},
        {"rdtemp2", 1, RangeText("RDTEMP2", 1, -1e-5, 1e-5)},
        {"rdvdtemp1", 1, RangeText("RDVDTEMP1", 1, -1e-3, 1e-2)},
        {"rdvdtemp2", 1, RangeText("RDVDTEMP2", 1, -1e-5, 1e-5)},
        {"rdvg12", -1, MinText("RDVG12", -1, 0)},
        {"rthtemp1", 2, RangeText("RTHTEMP1", 2, -1, 1)},
        {"rthtemp2", 2, RangeText("RTHTEMP2", 2, -1, 1)},
        {"rth0w", 200, RangeText("RTH0W", 200, -100, 100)},
        {"rth0wp", 20, RangeText("RTH0WP", 20, -10, 10)},
        {"rth0nf", 6, RangeText("RTH0NF", 6, -5, 5)},
        {"prattemp1", 2, RangeText("PRATTEMP1", 2, -1, 1)},
        {"prattemp2", 2, RangeText("PRATTEMP2", 2, -1, 1)},
        {"xldld", -1, MinText("XLDLD", -1, 0)},
        {"loverld", -1, MinText("LOVERLD", -1, 0)},
        {"lovers", -1, MinText("LOVERS", -1, 0)},
        {"qovsm", 2, RangeText("QOVSM", 2, 0.01, 1)},
        {"ldrift1", -1, MinText("LDRIFT1", -1, 0)},
        {"ldrift1s", -1, MinText("LDRIFT1S", -1, 0)},
        {"ldrift2", -1, MinText("LDRIFT2", -1, 0)},
        {"ldrift2s", -1, MinText("LDRIFT2S", -1, 0)},
        {"rds", 200, RangeText("RDS", 200, -100, 100)},
        {"rdsp", 20, RangeText("RDSP", 20, -10, 10)},
        {"rdvdl", 200, RangeText("RDVDL", 200, -100, 100)},
        {"rdvdlp", 20, RangeText("RDVDLP", 20, -10, 10)},
        {"rdvds", 200, RangeText("RDVDS", 200, -100, 100)},
        {"rdvdsp", 20, RangeText("RDVDSP", 20, -10, 10)},
        {"rd23l", 200, RangeText("RD23L", 200, -100, 100)},
        {"rd23lp", 20, RangeText("RD23LP", 20, -10, 10)},
        {"rd23s", 200, RangeText("RD23S", 200, -100, 100)},
        {"rd23sp", 20, RangeText("RD23SP", 20, -10, 10)},
        {"rdov11", 20, RangeText("RDOV11", 20, 0, 10)},
        {"rdov12", 3, RangeText("RDOV12", 3, 0, 2)},
        {"rdslp2", 20, RangeText("RDSLP2", 20, -10, 10)},
        {"rdict2", 20, RangeText("RDICT2", 20, -10, 10)},
    };
    for (const sCheckCase& c : cases) {
        // Each case has its own bench, so neither a model nor a message from the case before can
        // reach this log.
        HvBench hb;
        auto* m = hb.Model("n");
        HvBench::Set(m, c.keyword, c.value);
        // The instance's size lies within its bounds: only the case's check speaks.
        HvBench::Set(m, "lmax", 1e-3);
        // The default instance is 2e-6 long and 5e-6 wide, both well below 1e-3.
        HvBench::Set(m, "wmax", 1e-3);
        hb.Inst(m, "m1");
        const std::string log = hb.Setup();
        // Comparing the whole log also fails on an extra message, such as a second check tripped
        // by the same value.
        EXPECT_EQ(c.text, log) << c.keyword;
    }
}

TEST(HisimhvSetup, ChecksAtBoundsNanAndOrder) {
    {
        // Values at the bounds and values that are not numbers pass silently.
        HvBench hb;
        auto* m = hb.Model("n");
        // 2e7 is the upper end of the range for vmax. The bounds belong to the range, so nothing
        // is reported.
        HvBench::Set(m, "vmax", 2e7);
        HvBench::Set(m, "lmax", 1e-3);
        HvBench::Set(m, "wmax", 1e-3);
        HvBench::Set(m, "rd25", 0.0);
        // Comparisons with NaN are false, so a check that asks whether the value is below or above
        // a bound stays quiet. Turned round into "not inside the range", the same check would
        // report it. A NaN tox also makes the bound of cgso and cgdo NaN.
        HvBench::Set(m, "vbi", std::numeric_limits<double>::quiet_NaN());
        HvBench::Set(m, "tox", std::numeric_limits<double>::quiet_NaN());
        HvBench::Set(m, "cgbo", std::numeric_limits<double>::quiet_NaN());
        hb.Inst(m, "m1");
        EXPECT_EQ("", hb.Setup());
    }
    {
        // Two instances report a binned value twice, the model's value once after them; an
        // instance outside [lmin, lmax] is reported and still binned.
        HvBench hb;
        auto* m = hb.Model("n");
        HvBench::Set(m, "vmax", 3e7);
        HvBench::Set(m, "vbi", 2.0);
        HvBench::Set(m, "lmax", 1e-3);
        HvBench::Set(m, "wmax", 1e-3);
        // The length term moves vmax by lvmax over the length in micrometres. The default 2 um
        // instance gets 3e7 + 1e6/2 = 3.05e7 and the 2000 um one 3e7 + 500, so both stay above the
        // limit of 2e7 and both are reported.
        HvBench::Set(m, "lvmax", 1e6);
        hb.Inst(m, "m1");
        auto* h2 = hb.Inst(m, "m2");
        HvBench::Set(h2, "l", 2e-3);
        const std::string log = hb.Setup();
        const std::string vbi = RangeText("VBI", 2.0, 1.0, 1.2);
        EXPECT_EQ(1u, Count(log, vbi));
        // Only the name is searched for, because the two messages print different values.
        EXPECT_EQ(2u, Count(log, "parameter VMAX"));
        EXPECT_EQ(1u, Count(log, RangeText("L", 2e-3, 0, 1e-3)));
        // The first mention of VBI has to come after the last of VMAX, which proves that the
        // model's own checks follow those of both instances.
        EXPECT_GT(log.find(vbi), log.rfind("parameter VMAX"));
        // lbin = 2000 (um): vmax = 3e7 + 1e6/2000, in m/s.
        EXPECT_NEAR(double(h2->bin.vmax), (3e7 + 500.0) / 100.0, 1e-6);
    }
}

TEST(HisimhvSetup, InstanceDefaultsAndSwitches) {
    HvBench hb;
    auto* m = hb.Model("n");
    HvBench::Set(m, "rbpb", 20);
    HvBench::Set(m, "lovers", 4e-8);
    HvBench::Set(m, "corg", 0);
    HvBench::Set(m, "lmax", 1e-3);
    HvBench::Set(m, "wmax", 1e-3);
    auto* h = hb.Inst(m, "m1");
    // An instance value of -1 is corrected to 0 with a message. The second instance gives no corg
    // and adds no message, so the log holds exactly one line.
    HvBench::Set(h, "corg", -1);
    // On the instance too, lover stands for lovers, and it beats the model's 4e-8. The second
    // instance gives neither and inherits the model's value.
    HvBench::Set(h, "lover", 6e-8);
    auto* k = hb.Inst(m, "m2");
    const std::string log = hb.Setup();
    EXPECT_EQ("warning(HiSIMHV): CORG has been set to its default value: 0.\n", log);
    EXPECT_EQ(0, h->corg);
    EXPECT_EQ(Real(6e-8), h->lovers);
    EXPECT_EQ(Real(4e-8), k->lovers);
    EXPECT_EQ(20.0, k->rbpb);
    // From here on the values come from neither the instance nor the model line: these are the
    // built-in size, finger count, multiplier and squares.
    EXPECT_EQ(Real(2e-6), k->l);
    EXPECT_EQ(Real(5e-6), k->w);
    EXPECT_EQ(1.0, k->nf);
    EXPECT_EQ(1.0, k->m);
    EXPECT_EQ(1.0, k->nrd);
    EXPECT_EQ(0.0, h->drainConductance);
}

// Internal nodes and element counts of the node options.
TEST(HisimhvSetup, NodesStatesAndElements) {
    // One row is a set of options with the terminal count, followed by what setup should make of
    // it.
    struct sCase {
        const char* what;
        int corsrd, corbnet, corg, conqs, coselfheat, cosubnode;
        int terminals;
        // True means a node of its own is expected. For drain, source, gate and body, false means
        // the inner node coincides with the terminal; tempIsFifth says the fifth terminal serves
        // as the temperature node.
        bool drain, source, gate, body, temp, tempIsFifth;
        // The non-quasi-static option adds five states, 29 to 34. A substrate node adds four
        // elements, 64 to 68. The first two rows agree at 49, so merging the drain's inner node
        // with its terminal doesn't lower the count.
        int states, elements;
    };
    const sCase cases[] = {
        {"defaults", 3, 0, 0, 0, 0, 0, 4, true, false, false, false, false, false, 29, 49},
        {"no series", 0, 0, 0, 0, 0, 0, 4, false, false, false, false, false, false, 29, 49},
        {"body gate nqs", 3, 1, 1, 1, 0, 0, 4, true, false, true, true, false, false, 34, 64},
        {"fifth is temp", 3, 0, 0, 0, 1, 0, 5, true, false, false, false, true, true, 29, 64},
        {"substrate", 3, 0, 0, 0, 1, 1, 5, true, false, false, false, true, false, 29, 68},
        {"six unheated", 3, 0, 0, 1, 0, 0, 6, true, false, false, false, false, false, 34, 68},
        {"heated nqs", 3, 0, 0, 1, 1, 0, 4, true, false, false, false, true, false, 34, 81},
    };
    for (const sCase& c : cases) {
        HvBench hb;
        auto* m = hb.Model("n");
        HvBench::Set(m, "corsrd", c.corsrd);
        HvBench::Set(m, "corbnet", c.corbnet);
        HvBench::Set(m, "conqs", c.conqs);
        HvBench::Set(m, "coselfheat", c.coselfheat);
        HvBench::Set(m, "cosubnode", c.cosubnode);
        // A gate resistance is present in each case, yet the separate gate node is expected just
        // where corg is 1.
        HvBench::Set(m, "rshg", 10.0);
        HvBench::Set(m, "lmax", 1e-3);
        HvBench::Set(m, "wmax", 1e-3);
        // With five terminals the meaning of x5 depends on cosubnode: at 0 it is the temperature
        // node, at 1 it is the substrate and the temperature gets an internal node.
        sHSMHVinstance* h = c.terminals == 4   ? hb.Inst(m, "m1")
                            : c.terminals == 5 ? hb.Inst(m, "m1", {"d", "g", "s", "b", "x5"})
                                               : hb.Inst(m, "m1", {"d", "g", "s", "b", "x5", "x6"});
        HvBench::Set(h, "corg", c.corg);
        hb.Setup();
        const int x5 = hb.b().FindNode("x5");
        EXPECT_EQ(c.drain, h->dNodePrime() != h->dNode()) << c.what;
        EXPECT_EQ(c.source, h->sNodePrime != h->sNode()) << c.what;
        EXPECT_EQ(c.gate, h->gNodePrime() != h->gNode()) << c.what;
        EXPECT_EQ(c.body, h->bNodePrime != h->bNode()) << c.what;
        // A temperature node appears only with self-heating on: the unheated six-terminal case
        // must report none although x5 and x6 are connected.
        EXPECT_EQ(c.temp, h->tempNode() > 0) << c.what;
        if (c.tempIsFifth) {
            EXPECT_EQ(x5, h->tempNode()) << c.what;
        }
        if (c.temp && !c.tempIsFifth) {
            EXPECT_NE(x5, h->tempNode()) << c.what;
        }
        EXPECT_EQ(c.conqs != 0, h->qiNode > 0 && h->qbNode > 0) << c.what;
        // The bench holds a single instance, so the circuit's state count is that instance's own.
        EXPECT_EQ(c.states, hb.b().numStates) << c.what;
        EXPECT_EQ(c.elements, h->numElements) << c.what;
    }
}

// A plain long device at the nominal temperature: values worked by hand.
TEST(HisimhvTemp, SizeAndTemperatureValuesAtNominal) {
    HvBench hb;
    auto* m = hb.Model("n");
    HvBench::Set(m, "lmax", 1e-3);
    HvBench::Set(m, "wmax", 1e-3);
    // Gives the junction a perimeter part beside the area part: 5e-7 * 2e-11 = 1e-17 and 1e-12 *
    // 4e-5 = 4e-17, together 5e-17. Either term dropped would show in the sum.
    HvBench::Set(m, "js0sw", 1e-12);
    HvBench::Set(m, "rsh", 5e-4);
    auto* h = hb.Inst(m, "m1");
    HvBench::Set(h, "l", 10e-6);
    HvBench::Set(h, "w", 20e-6);
    HvBench::Set(h, "ad", 2e-11);
    HvBench::Set(h, "pd", 4e-5);
    // Set before Setup, which also runs the temperature pass. It equals the default nominal
    // temperature, so temperature ratios are 1 and the expected values reduce to size and unit
    // arithmetic.
    hb.b().ckt->CKTtemp = 300.15;
    hb.Setup();
    EXPECT_EQ(0.7302905134082804, double(m->vcrit));
    EXPECT_EQ(0, m->qmeFlag);
    // leff = l - xld - xldld (no ll); weff = w (xwd 0).
    EXPECT_NEAR(double(h->leff), 10e-6 - 3e-8 - 1e-6, 1e-18);
    EXPECT_NEAR(double(h->weff), 20e-6, 1e-18);
    EXPECT_NEAR(double(h->weffNf), 20e-6, 1e-18);
    const sHSMHVtempVals<Real>& t = h->tv;
    EXPECT_NEAR(double(t.eg), double(h->egTnom), 1e-15);
    // EXPECT_NEAR takes an absolute tolerance, so for large values the relative one is multiplied
    // by the value itself.
    EXPECT_NEAR(double(t.ni), 1.04e16, 1.04e16 * 1e-14);
    // Charge over Boltzmann's constant times temperature, about 38.66 per volt here.
    EXPECT_NEAR(double(t.beta), 1.6021918e-19 / (1.3806226e-23 * 300.15), 1e-12);
    // powrat 1 at Tnom: 1 - sqrt(0.2)/2.
    EXPECT_NEAR(double(t.powratEff), 1.0 - std::sqrt(0.2) / 2.0, 1e-15);
    // Junction saturation at Tnom: js0·ad + js0sw·pd.
    EXPECT_NEAR(double(t.isbdBot), 5e-7 * 2e-11 + 1e-12 * 4e-5, 1e-30);
    // A tolerance of zero asks for exactly 1, with no rounding left over from the temperature
    // ratio.
    EXPECT_NEAR(double(t.ctempFactor), 1.0, 0.0);
    // rd0 = smooth lower bound of the drift resistance at its floor 0.005·rd.
    const double rdb = 0.005, A = (1e-6 * 1e6 + 0) * (1e-6 * 0 * 1e6 + 1);  // rdslp1 0, rdict1 1
    // In numbers: A is 1, R is 0.005, the floor e is 2.5e-5 and x is 0.004925. The root adds a
    // little to x, and the result is about 0.00495025, just under R. For an R far below the floor
    // x turns negative and the result tends to e instead of crossing it.
    const double R = A * 1.0 * rdb, e = 0.005 * rdb, x = R - e - 0.01 * rdb;
    EXPECT_NEAR(double(t.rd0), (std::sqrt(4 * e * 0.01 * rdb + x * x) + x) / 2 + e, 1e-15);
    EXPECT_EQ(0.0, double(t.rs0));
    // rsh times the drain squares, which default to 1.
    EXPECT_NEAR(double(h->rdSheet), 5e-4, 1e-18);
    // Thermal network: rth0/100 over weff·nf·m, cth0·100 times it.
    EXPECT_NEAR(double(t.rthEff), 0.1 / 100.0 / 20e-6, 1e-9);
    // With a width of 20e-6 the thermal resistance comes to 50 and the capacitance to 2e-10. Width
    // divides the one and multiplies the other.
    EXPECT_NEAR(double(h->cthEff), 1e-7 * 100.0 * 20e-6, 1e-18);
    // The nsub of a long device without pocket (lp 0): nsubc.
    EXPECT_NEAR(double(h->nsubEff), 1e17 / 1e-6, 1e17 / 1e-6 * 1e-14);
}

TEST(HisimhvTemp, GateBodyWarningsAndRepeatedPasses) {
    HvBench hb;
    auto* m = hb.Model("n");
    HvBench::Set(m, "lmax", 1e-3);
    HvBench::Set(m, "wmax", 1e-3);
    HvBench::Set(m, "rshg", 1e-9);
    HvBench::Set(m, "corbnet", 1);
    HvBench::Set(m, "codfm", 1);
    HvBench::Set(m, "nsubcw", 0.5);
    HvBench::Set(m, "mphdfm", 0.1);
    auto* h = hb.Inst(m, "m1");
    HvBench::Set(h, "corg", 1);
    // The multiplier tells whether a limit is applied before or after scaling. rbpb 0.0005 alone
    // would give 2000, and 4000 for two devices; the 2000 expected below is the limit of 1e3 taken
    // first and then doubled.
    HvBench::Set(h, "m", 2);
    HvBench::Set(h, "rbpb", 0.0005);
    HvBench::Set(h, "nsubcdfm", 2e17);
    const std::string log = hb.Setup();
    EXPECT_EQ(1u, Count(log, "warning(HiSIM_HV): The gate conductance reset to 1.0e3 mho.\n"));
    EXPECT_EQ(2000.0, double(h->grg));
    EXPECT_EQ(2000.0, double(h->grbpb));
    // rbpb is the one body resistance given, so this one has its default of 50. A conductance of
    // 1e-12 is added before the multiplier is applied.
    EXPECT_NEAR(double(h->grbpd), 2.0 * (1.0 / 50 + 1e-12), 1e-15);
    // The substrate adjustment: nsubc becomes nsubcdfm, then takes the width factor.
    const double nc = 2e17 / 1e-6 * (1.0 + 0.5 / 5.0);
    // In numbers: 2e17 per cubic centimetre is 2e23 per cubic metre, and the factor for the 5 um
    // width is 1 + 0.5/5 = 1.1, giving 2.2e23.
    EXPECT_NEAR(double(h->bin.nsubc), nc, nc * 1e-14);
    // Copies taken after the first pass, as the fields are written again by the passes that
    // follow.
    const Real nsub = h->nsubEff, mueph = h->muephSize;
    // A temperature sweep starts every pass from the setup's values.
    hb.b().ckt->CKTtemp = 350.0;
    // A pass that scaled its own earlier result would apply the factor of 1.1 again, turning
    // 2.2e23 into 2.42e23. The exact comparisons after the return to 300.15 would catch that.
    hb.b().Temp();
    hb.b().ckt->CKTtemp = 300.15;
    hb.b().Temp();
    EXPECT_EQ(nsub, h->nsubEff);
    EXPECT_EQ(mueph, h->muephSize);
}

TEST(HisimhvTemp, NonPositiveEffectiveSizeStopsTheRun) {
    struct sCase {
        const char* keyword;
        double value;
        const char* text;
    };
    // The default length of 2e-6 less 3e-8 and 3e-6 is -1.03e-6. For the width, 3e-6 taken once
    // from 5e-6 would leave 2e-6, so the error rests on xwd counting at both edges: 5e-6 - 6e-6 =
    // -1e-6.
    const sCase cases[] = {
        {"xldld", 3e-6,
         "HiSIM_HV: MOSFET(m1) MODEL(nch): effective channel length is negative or 0"},
        {"xwd", 3e-6, "HiSIM_HV: MOSFET(m1) MODEL(nch): effective channel width is negative or 0"},
    };
    for (const sCase& c : cases) {
        HvBench hb;
        auto* m = hb.Model("nch");
        HvBench::Set(m, c.keyword, c.value);
        hb.Inst(m, "m1");
        // Keeps messages written before the stop out of the test's output; xwd at 3e-6 also lies
        // outside its checked range.
        LogCapture log;
        // Armed and cleared around the one call in each round, so the armed state doesn't carry
        // over into the next case.
        ArmJmpBuf();
        EXPECT_THROW(hb.b().Setup(), SpiceUnwind) << c.keyword;
        ClearJmpBuf();
        // The message is read after the unwind and must name both the instance and its model, so a
        // user can find the device in a large circuit.
        EXPECT_STREQ(c.text, SpiceErrMessage);
    }
}

TEST(HisimhvTemp, SelfHeatingLeavesTemperatureValuesToTheEvaluation) {
    HvBench hb;
    auto* m = hb.Model("n");
    HvBench::Set(m, "coselfheat", 1);
    auto* heated = hb.Inst(m, "m1");
    auto* m0 = hb.Model("n0");
    // coselfheat alone isn't enough: with rth0 at zero there is no thermal resistance to heat
    // through, and the device counts as unheated.
    HvBench::Set(m0, "coselfheat", 1);
    HvBench::Set(m0, "rth0", 0.0);
    auto* cold = hb.Inst(m0, "m2");
    hb.Setup();
    EXPECT_TRUE(HSMHVselfHeating(heated));
    // Still zero after setup, because the temperature pass leaves these values for the evaluation
    // to work out at the device's own temperature. Code that reads tv of a heated instance
    // straight after setup gets zeros.
    EXPECT_EQ(0.0, double(heated->tv.beta));
    EXPECT_FALSE(HSMHVselfHeating(cold));
    EXPECT_GT(double(cold->tv.beta), 0.0);
}

// The temperature values over a dual number: derivatives against central differences.
TEST(HisimhvTemp, TemperatureDerivativesOverDuals) {
    HvBench hb;
    auto* m = hb.Model("n");
    // Non-zero coefficients and a real junction size make the fields below vary with temperature;
    // a derivative of zero is refused at the end of the loop.
    HvBench::Set(m, "vmaxt1", 1e-3);
    HvBench::Set(m, "rthtemp1", 0.01);
    HvBench::Set(m, "rdtemp1", 2e-3);
    HvBench::Set(m, "js0sw", 1e-12);
    auto* h = hb.Inst(m, "m1");
    HvBench::Set(h, "ad", 1e-11);
    HvBench::Set(h, "pd", 1e-5);
    // TempValues reads the size values kept in the model and the instance, so setup has to come
    // first.
    hb.Setup();
    using D = Dual<Real, 1>;
    // 320 K lies away from the nominal 300.15 K, so terms in the temperature difference don't drop
    // out.
    const Real T0 = 320.0, step = 1e-3;
    sHSMHVtempVals<D> d{};
    // The temperature enters as variable 0 with derivative 1, so d[0] of each result is its
    // derivative by temperature. The two plain calls below run the same template on Real, half of
    // the difference on either side.
    hsmhv::TempValues(m, h, D::Var(T0, 0), d);
    sHSMHVtempVals<Real> up{}, dn{};
    hsmhv::TempValues(m, h, T0 + step, up);
    hsmhv::TempValues(m, h, T0 - step, dn);
    // Pairs the same member in the two instantiations, which are unrelated types and need a
    // pointer to member each.
    struct sField {
        const char* name;
        D sHSMHVtempVals<D>::*dual;
        Real sHSMHVtempVals<Real>::*real;
    };
// Builds the name and both member pointers from one word, so a row can't pair two different
// fields.
#define F(n) {#n, &sHSMHVtempVals<D>::n, &sHSMHVtempVals<Real>::n}
    const sField fields[] = {F(eg), F(ni), F(beta), F(mueTemp), F(vmaxT), F(rthEff),
                             F(pb2), F(cnst0), F(cnst1), F(rd0), F(isbdBot), F(vbdLog),
                             F(expVbd), F(stiNi2), F(noverLog)};
#undef F
    for (const sField& f : fields) {
        const Real fd = (up.*(f.real) - dn.*(f.real)) / (2 * step);
        const Real ad = (d.*(f.dual)).d[0];
        // Central differences of smooth functions at a 1 mK step: relative error ~1e-7.
        EXPECT_NEAR(double(ad), double(fd), 1e-6 * std::fabs(double(fd)) + 1e-300) << f.name;
        // Needed beside the comparison: if a value didn't depend on temperature at all, both
        // derivatives would be 0 and the check above would pass.
        EXPECT_NE(0.0, double(ad)) << f.name;
    }
}

}  // namespace
}  // namespace SPICE_NS
