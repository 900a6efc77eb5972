// Complex evaluation of expression trees: the transfer function of a "laplace" expression at
// s = j omega, and the small-signal (AC) values of a behavioral source's derivative trees.
#pragma once

#include "spice/precision.h"

#include "spice/inp/inpptree.h"
#include "waveform/complex.h"

namespace SPICE_NS {

// The angular frequency of the Laplace evaluation under way: every variable of a Laplace
// expression is s = {0, S}.
extern thread_local Real S;

// H(j omega) of the tree. Fatal ("The Laplacian is singular at DC." for omega = 0, else
// "The Laplacian is singular at %gHz") when a part of the value is not finite.
sComplex LaplaceEval(sINPparseTree* tree, Real omega);
// |H(j omega)|, with the same two errors when the magnitude is not finite.
Real MagLaplaceEval(sINPparseTree* tree, Real omega);
// The Laplace-expression evaluator over one node.
sComplex CmplxPTeval(sINPparseNode* node);
// table(x, x1, y1, ...) with complex ordinates, abscissas compared by their real parts.
sComplex CmplxtableEval(sINPparseNode* node);
// The complex function of the Funcs entry whose real function is `function`, applied to z;
// the real function of the real part when the entry has no complex one.
sComplex LookUpAndEval(PTfuncPtr function, sComplex z);
// The power b^e of both evaluators.
sComplex PTcplxPower(sComplex b, sComplex e);

}  // namespace SPICE_NS
