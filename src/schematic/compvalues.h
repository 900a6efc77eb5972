// The Value and SpiceLine texts that the resistor, capacitor and inductor dialogs write.
//
// SpiceLine is a list of key=value fields separated by single blanks, in a fixed order per
// kind; empty inputs are left out; numeric fields are written key=text, text fields
// key="text":
//   resistor   tol pwr                      mfg pn
//   inductor   Ipk Rser Rpar Cpar            mfg pn
//   capacitor  V Irms Rser Lser Rpar Cpar    mfg pn type
// A capacitor on the library's "cap" or "polcap" symbol moves to "polcap" for the types
// Al electrolytic, Tantalum and POSCAP and to "cap" for X7R and X5R.
#pragma once

#include "schematic/records.h"

struct DString;

void CatIFnotEmpty2(DString& line, const char* key, const char* text);
void CatIFnotEmpty(DString& line, const char* key, const char* text);
void SetResistorValues(sComp* comp, const char* value, const char* tol, const char* pwr,
                       const char* mfg, const char* pn);
void SetInductorValues(sComp* comp, const char* value, const char* Ipk, const char* Rser,
                       const char* Rpar, const char* Cpar, const char* mfg, const char* pn);
void SetCapacitorValues(sComp* comp, const char* value, const char* V, const char* Irms,
                        const char* Rser, const char* Lser, const char* Rpar, const char* Cpar,
                        const char* mfg, const char* pn, const char* type);
void SetComponentValue(sComp* comp, const char* value);
void GetResistorValue(const sComp* comp, DString& value);
void GetInductorValues(const sComp* comp, DString& value, DString& Ipk, DString& Rser,
                       DString& Rpar, DString& Cpar, DString& mfg, DString& pn);
void GetCapacitorValues(const sComp* comp, DString& value, DString& V, DString& Irms,
                        DString& Rser, DString& Lser, DString& Rpar, DString& Cpar,
                        DString& mfg, DString& pn, DString& type);
