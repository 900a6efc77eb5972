// Unit algebra of plot expressions.
//
// Units travel through a compiled tree as bracket texts: groups "[name]" or "[name,exp]",
// the product of every name to its exponent (1 when none is written); an empty text is
// dimensionless. ReduceUnits turns such a text into what an axis shows (V/s, W, J, ohm,
// V/Hz½), combining V·A into W, V·A·s into J and V/A into ohm.
//
// Every function returns its result by value; an empty string stands for "no unit". Texts
// are 8-bit: the degree sign is 0xB0, the superscripts and fractions of the exponents are
// 0xB2, 0xB3, 0xBC, 0xBD and 0xBE.
#pragma once

#include <string>

// Display text of a bracket text; empty when nothing remains.
std::string ReduceUnits(const std::string& text);
// The bracket text of the letters written after a number (10mV gives "[V]", 1AA "[A,2]").
std::string FlattenUnits(const char* literalUnit);
// Every exponent multiplied by power.
std::string UnitPower(const std::string& text, double power);
// Every exponent negated ("[V]" becomes "[V,-1]").
std::string InvertPower(const std::string& text);
// The exponent as shown after a unit name (absolute value): "" for 1, superscripts for 2
// and 3, fractions for 1/4, 1/2 and 3/4, "%g" otherwise; plain gives "%g" always.
std::string NiceExponent(double exponent, bool plain);
// The first character equal to c, ASCII case ignored; for c = 0 the terminator; null when
// absent or for a null text.
const char* strichr(const char* text, int c);

// Unit texts of the scale variable (variable 0) by its kind bits, tested in the order time,
// voltage, current, frequency, temperature, impedance; empty when none matches.
std::string ScaleUnit(unsigned flags);
// The same unit with the exponent -1.
std::string InverseScaleUnit(unsigned flags);
