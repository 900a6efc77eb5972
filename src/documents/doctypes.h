// Document types of the windowed program, chosen from a file's extension alone.
//
// GUI-free: the document controller of the windowed program asks these, and so do the
// functions that open documents by path.
#pragma once

#include <string>

// The document type (= class name) for a lower-case extension: "ASCdocument" for asc and sch,
// "ASYdocument" for asy and sym, "RAWdocument" for raw, fft and imp, the database documents
// for res, cap, ind and bead, bjt, dio, mos and jft, "LOGdocument" for log, bom and eff, and
// "CIRdocument" (a netlist) for anything else, or for a null extension.
const char* typeForExt(const char* ext);

// The lower-cased extension of the last path component of a path or file name: the text after
// a '.' found among the last 14 characters (the first character only when the scan reaches
// it); "" when there is none. So an extension has at most 13 characters.
std::string CorvenaFileTypeFromName(const std::string& path);

// The type of a path, from the text after its last '.' (anywhere in the path, as the open-by-
// path functions take it); a path without '.' is a netlist.
const char* TypeForPathSuffix(const std::string& path);
