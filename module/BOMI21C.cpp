// The library's start-up and shut-down: the extended Big5 fix-ups first
// (when they apply on this workstation), then the window class the
// controller creates. Statics are torn down in reverse order on unload.
#include "componentgroup/QuorinCF.h"
#include "module/DLLMTCtrller.h"
#include "services/Big5Fixup.h"

namespace {

kv::Big5FixupScope big5Fixups;

// The window of component groups; it makes its own data module.
kv::TfrmRadical* NewModuleWindow() { return new kv::TfrmQuorin(); }

struct MainBlock {
  MainBlock() { kv::frmRadicalClass = &NewModuleWindow; }
} mainBlock;

}  // namespace
