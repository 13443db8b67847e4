// The library's main block: registers the window class the controller creates.
#include "module/DLLMTCtrller.h"
#include "windows/RadicalForm.h"

namespace {

kv::TfrmRadical* NewModuleWindow() {
  auto* w = new kv::TfrmRadical();
  w->setObjectName("frmQuorin");
  return w;
}

struct MainBlock {
  MainBlock() { kv::frmRadicalClass = &NewModuleWindow; }
} mainBlock;

}  // namespace
