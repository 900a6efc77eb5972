// Two-port network analysis (.net) on top of the AC sweep.
//
// At every AC frequency each request is solved twice more: once driven from its input port
// (a voltage or current source terminated by Rin) and, for a two-port, once driven from its
// output port (a node pair or a resistor terminated by Rout). The two port voltages of each
// solve give the scattering parameters directly (1 V behind the reference resistance is the
// incident wave); the port currents follow from the terminations, and the Z, Y and H
// parameters from solving the four port equations. The results are appended to the AC plot
// after the node and branch values.
//
// The parser records the requests (AddDotNet), circuit setup resolves them (SetUpDotNets),
// the AC sweep evaluates them before its own solve at each point (EvaluateDotNets) and the
// run entry frees them (DestroyDotNets).
#pragma once

#include "spice/precision.h"

#include "spice/ckt/cktdefs.h"
#include "spice/ckt/ifsim.h"
#include "waveform/scomplex.h"

namespace SPICE_NS {

struct MatrixFrame;

// One .net request.
struct sDotNet {
    char* DNinSrc;      // input source (name begins with 'v' or 'i'); owned
    char* DNoutNode;    // output node, or null; owned
    char* DNrefNode;    // reference node of the output, or null; owned
    char* DNoutDevice;  // output resistor, or null; owned
    Real DNrin;         // ohms; 0 from the card means the default
    Real DNrout;        // ohms; 0 from the card means the default

    int DNbranch;  // branch equation of an input voltage source with a branch, else 0
    int DNinPos;   // the input port: the node the source drives (+) and the other (-)
    int DNinNeg;
    int DNout;  // the output port: output and reference node
    int DNref;
    sGENinstance* DNoutRes;  // the output resistor, when the output is one

    Real* DNoutOutOut;
    Real* DNoutOutRef;
    Real* DNoutRefOut;
    Real* DNoutRefRef;
    Real* DNbranchBranch;
    Real* DNinPosPos;
    Real* DNinPosNeg;
    Real* DNinNegPos;
    Real* DNinNegNeg;

    sComplex DNs11, DNs12, DNs21, DNs22;
    sComplex DNz11, DNz12, DNz21, DNz22;
    sComplex DNy11, DNy12, DNy21, DNy22;
    sComplex DNh11, DNh12, DNh21, DNh22;
    sComplex DNzin, DNzout, DNyin, DNyout;
};

// The request table.
extern sDotNet* DotNet;
extern int NdotNets;
extern int NmaxNdotNets;
// The input source of the request being evaluated, null otherwise. While
// DoNotStampACsources is set (see acan.h) no source stamps its AC excitation, a voltage
// source of this name stamped as a Norton equivalent leaves out its conductance, and a
// resistor marked as a request's output is left out.
extern char* DotNetInputSource;

// A two-port: the request has an output node or an output device.
bool DotNetIsTwoPort(const sDotNet* net);

// Records one request (names are copied). Ignored unless inSrc begins with 'i' or 'v'.
void AddDotNet(const char* inSrc, const char* outNode, const char* refNode,
               const char* outDevice, Real rin, Real rout);
// An empty name is internal error 153; an input already used by a request ends the run.
void CheckUniqueInputSourceName(const char* name);
// Frees the table; count and capacity 0.
void DestroyDotNets();

// Resolves the ports of every request and takes its matrix elements.
void SetUpDotNets(MatrixFrame* matrix, sCKTcircuit* ckt);
// The terminations (Rin, Rout) and the 1 V excitations behind them.
void StampDotNetImpedance(sDotNet* net);
void StampDotNetInputSignal(sCKTcircuit* ckt, sDotNet* net);
void StampDotNetOutputSignal(sCKTcircuit* ckt, sDotNet* net);
// One complex solve with the request's terminations, driven at the input (which = 0) or at
// the output (which = 1). The solution ends in CKTrhsOld / CKTirhs. 0 or an error code.
int NIacIterDotStep(sCKTcircuit* ckt, sDotNet* net, int which);
// Evaluates every request at CKTomega.
void EvaluateDotNets(sCKTcircuit* ckt);

// Solves the n x n system a x = b (a row-major, changed) in place: b receives x. Gaussian
// elimination with scaled partial pivoting; a zero pivot is not tested.
void SolveUnknownVector(int n, sComplex* a, sComplex* b);

// The output names of all requests (each on the trash list; the array is the caller's, null
// when there are none) and their number.
int FindDotNetNames(char*** names);
// Stores the results of all requests into values[first...] in the order of the names.
void UpdateDotNetPlotVector(int first, sIFcomplex* values);

// Display form of a device name for messages: "" for null or empty, else the hierarchical
// display form with its first letter upper-cased when it has no ':'. Two static buffers used
// alternately, so two results can appear in one message.
char* Cap(const char* name);

// Complex helpers. fabs is the magnitude computed without overflow of the squares.
Real fabs(sComplex z);
sComplex Minus(sComplex z);
// a / b; a zero divisor is not tested.
sComplex CplxDiv(sComplex a, sComplex b);

}  // namespace SPICE_NS
