// Coupled lines: reading and checking the line an instance and its model describe.
#include "spice/precision.h"

#include "spice/dev/cpl/cplcheck.h"

#include "spice/dev/devsup/devext.h"
#include "spice/inp/inptok.h"
#include "spice/shared/log/spiceerror.h"

#include <algorithm>
#include <cmath>

namespace SPICE_NS {

namespace {

// The least resistance per length of a conductor's own.
constexpr double kLeastResistance = 1e-4;

// One of the model's matrices: its keyword, its name in messages, and where it lies.
struct MatrixOf {
    const char* key;
    const char* noun;
    const Real* values;
    int count;
    std::vector<Real>* out;
};

// The matrix of n conductors from its upper triangle, row by row.
void Unpack(int n, const Real* v, std::vector<Real>* out) {
    out->assign(size_t(n * n), 0.0);
    if (!v) return;
    int k = 0;
    for (int i = 0; i < n; i++)
        for (int j = i; j < n; j++) {
            (*out)[size_t(i * n + j)] = (*out)[size_t(j * n + i)] = v[k];
            k++;
        }
}

// The least and the largest magnitude of the eigenvalues of a symmetric matrix.
void Spectrum(int n, const std::vector<Real>& a, Real* least, Real* most) {
    CPLmatrix m{}, v{};
    Real e[kCPLmaxConductors];
    std::copy(a.begin(), a.end(), m.begin());
    CPLeigen(n, m, e, v);
    *least = e[0];
    *most = 0.0;
    for (int k = 0; k < n; k++) {
        *least = std::min(*least, e[k]);
        *most = std::max(*most, std::fabs(e[k]));
    }
}

}  // namespace

bool CPLcheckLine(const sCPLmodel* m, const sCPLinstance* t, sCPLline* line) {
    const char* name = Cap(t->GENname);
    const char* model = m->GENmodName;
    const int n = t->CPLdimension;
    line->n = n;
    if (!(m->CPLgivenFlags & CPL_R_GIVEN) || !m->CPLr) {
        SpiceError("CPL: %s: Missing resistance per length of coupled transmission line model "
                   "\"%s\"",
                   name, model);
        return false;
    }
    const MatrixOf matrices[] = {
        {"r", "resistance", m->CPLr, m->CPLnr, &line->R},
        {"l", "inductance", m->CPLl, m->CPLnl, &line->L},
        {"c", "capacitance", m->CPLc, m->CPLnc, &line->C},
        {"g", "conductance", m->CPLg, m->CPLng, &line->G},
    };
    const int want = n * (n + 1) / 2;
    for (const MatrixOf& x : matrices) {
        if (x.values && x.count != want) {
            SpiceError("CPL: %s: the \"%s\" matrix of model \"%s\" has %d values; %d %s %d "
                       "(the upper triangle, row by row)",
                       name, x.key, model, x.count, n, n == 1 ? "conductor needs" : "conductors need",
                       want);
            return false;
        }
        for (int k = 0; x.values && k < x.count; k++)
            if (!INPdeviceRealFinite(x.values[k])) {
                SpiceError("CPL: %s: the \"%s\" matrix of model \"%s\" holds %g (value %d of "
                           "%d), which is not a finite number",
                           name, x.key, model, double(x.values[k]), k + 1, x.count);
                return false;
            }
        Unpack(n, x.values, x.out);
    }

    // The card's length, else the model's, else 1.
    const bool onCard = t->CPLflags & CPL_LENGTH_GIVEN;
    const bool onModel = m->CPLgivenFlags & CPL_LEN_GIVEN;
    line->length = onCard ? t->CPLlength : onModel ? m->CPLlength : Real(1.0);
    if (!(line->length > 0.0) || !INPdeviceRealFinite(line->length)) {
        if (onCard)
            SpiceError("CPL: %s: the length of a coupled line must be positive and finite; the "
                       "card gives %g",
                       name, double(line->length));
        else
            SpiceError("CPL: %s: the length of a coupled line must be positive and finite; "
                       "model \"%s\" gives %g",
                       name, model, double(line->length));
        return false;
    }

    // A resistance or conductance matrix with a negative eigenvalue describes an active line.
    for (const MatrixOf& x : {matrices[0], matrices[3]}) {
        Real least = 0.0, most = 0.0;
        Spectrum(n, *x.out, &least, &most);
        if (least < -1e-9 * most) {
            SpiceError("CPL: %s: the %s matrix of model \"%s\" has a negative eigenvalue "
                       "(%g): the line would give energy",
                       name, x.noun, model, double(least));
            return false;
        }
    }
    // L and C positive definite, each with the system's own words for what fails.
    for (const MatrixOf& x : {matrices[2], matrices[1]}) {
        const char* what = x.key[0] == 'c'
                               ? "The capacitance matrix of the multiconductor system is not "
                                 "positive definite."
                               : "A mode frequency is not positive.";
        if (!x.values) {
            SpiceError("CPL: %s: %s Model \"%s\" gives no \"%s\" matrix (the %s per length).",
                       name, what, model, x.key, x.noun);
            return false;
        }
        Real least = 0.0, most = 0.0;
        Spectrum(n, *x.out, &least, &most);
        if (!(least > 1e-12 * most)) {
            SpiceError("CPL: %s: %s The \"%s\" matrix of model \"%s\" has the eigenvalue %g.",
                       name, what, x.key, model, double(least));
            return false;
        }
    }
    // A conductor's own resistance is kept from zero; the mutual ones are the user's.
    for (int i = 0; i < n; i++) {
        Real& own = line->R[size_t(i * n + i)];
        own = std::max(own, Real(kLeastResistance));
    }
    return true;
}

}  // namespace SPICE_NS
