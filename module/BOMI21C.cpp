// The library's start-up and shut-down: the extended Big5 fix-ups first
// (when they apply on this workstation), then the window class the
// controller creates. Statics are torn down in reverse order on unload.
#include "module/DLLMTCtrller.h"
#include "services/Big5Fixup.h"
#include "windows/RadicalForm.h"

namespace {

kv::Big5FixupScope big5Fixups;

kv::TfrmRadical* NewModuleWindow() {
  auto* w = new kv::TfrmRadical();
  w->setObjectName("frmQuorin");
  return w;
}

struct MainBlock {
  MainBlock() { kv::frmRadicalClass = &NewModuleWindow; }
} mainBlock;

}  // namespace
