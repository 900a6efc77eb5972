// The device operating-point table printer shared by the semiconductor families.
//
// After an operating point each family logs one table: the columns are its devices, the rows
// are the device name, the model name and the family's quantities. A family calls
// InitOpPoint once, DumpDeviceOpPoint once per device and DumpDeviceOpPoint(nullptr) at the
// end. Rows are written in blocks of at most five devices, each block followed by an empty
// line. One table is open at a time: the state below is global and the printer is not
// re-entrant. Everything goes through QuietSpiceLog.
#pragma once

#include "spice/precision.h"

#include <cstddef>

namespace SPICE_NS {

extern unsigned Nquantities;  // rows (labels) of the open table
extern char** Label;          // the row labels, copies owned by the printer
extern char** Row;            // the rows being assembled, each RowLength bytes
extern size_t RowLength;      // capacity of every row buffer (128 at the start of a table)
extern int Column;            // device columns in the rows not yet written (0 to 4)

// Logs "                        --- title ---" and opens a table of n rows with these labels
// (short texts of equal width such as "Name: ", "Model:", "Id:   ").
void InitOpPoint(const char* title, const char* const* labels, unsigned n);

// values: Nquantities pointers, [0] the device name (char*), [1] the model name (char*),
// [2] onward Real* of the remaining rows. Null ends the table (writes a pending block and
// frees the table).
void DumpDeviceOpPoint(void* const* values);

// Frees the labels and rows; Nquantities = 0.
void DestroyLabelsAndRows();

// Writes text centred in a field of width characters into dst (at least width + 1 bytes);
// an odd pad puts the extra blank on the left. Text as wide as the field or wider is copied
// as it is.
void PadField(char* dst, const char* text, int width);

// Appends text to one row, growing every row buffer when it would not fit.
void RowCat(unsigned row, const char* text);

}  // namespace SPICE_NS
