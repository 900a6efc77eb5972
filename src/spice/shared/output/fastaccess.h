// The fast-access conversion of a finished raw file, shared by both solvers.
#pragma once

// Rewrites a finished binary real raw file in the fast-access layout; outputPath null
// rewrites inputPath in place. Null on success, else the reason (valid until the next call).
const char* ConvertToFastAccess(const char* inputPath, const char* outputPath);
// Progress text of the running conversion.
const char* RawFastAccessConvertStatus();
