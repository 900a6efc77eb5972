// The card rewrites that deck assembly applies right after reading: alternative source
// syntaxes turned into behavioral sources and run-time expressions braced. They are shared
// by both solvers. Each returns a new heap text for a card of its kind, or null when the
// card is none of its business; the input is never changed.
//
// inpdeckhooks.cpp gives each one a weak stand-in that answers null, so that until the
// rewrites land every card passes through unchanged; their own definitions replace the
// stand-ins at link time. Once their header exists this file should become an include of it.
#pragma once

char* PreconditionASRCs(const char* text);
char* PreconditionNLCs(const char* text);
char* PreconditionRs(const char* text);
char* ValueTranslate(const char* text);
char* TableTranslate(const char* text);
char* LaplaceTranslate(char* text);
char* FreqLookupTblTranslate(char* text);
char* PreconditionLaplace(char* text);
