#pragma once
// C interface of the GB/Big5 language library (libKvlanguage.so), loaded by
// name at run time. All texts are UTF-8; "GB" is the simplified script and
// "BIG5" the traditional one.
//
// A returned text belongs to the library and stays valid until the next call
// of the same procedure on the same thread.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Conversion procedures: text and its length in; converted text out, its
// length in *resultLength (may be null). A null text converts as empty.
typedef const char* (*KvConvertProc)(const char* text, size_t length, size_t* resultLength);

// Candidate lists for one character: all forms the other script offers,
// separated by a tab, the preferred one first. Unknown characters give
// themselves.
typedef const char* (*KvCandidatesProc)(const char* character, size_t length, size_t* resultLength);

// Makes `preferred` the first candidate offered for `character` from now on
// (in this process). direction 0: simplified to traditional, 1: the reverse.
// Returns 1 when the candidate is one of the known forms, else 0.
typedef int (*KvSaveOrderProc)(int direction, const char* character, const char* preferred);

const char* GBtoBIG5(const char* text, size_t length, size_t* resultLength);
const char* BIG5toGB(const char* text, size_t length, size_t* resultLength);
const char* GetBIG5Data(const char* character, size_t length, size_t* resultLength);
const char* GetGBData(const char* character, size_t length, size_t* resultLength);
int SaveOrder(int direction, const char* character, const char* preferred);

#ifdef __cplusplus
}
#endif
