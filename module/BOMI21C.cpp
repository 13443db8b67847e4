// The library's start-up and shut-down: the extended Big5 fix-ups first
// (when they apply on this workstation), then the window class the
// controller creates. Statics are torn down in reverse order on unload.
#include "componentgroup/QuorinCD.h"
#include "module/DLLMTCtrller.h"
#include "services/Big5Fixup.h"
#include "windows/PlainDocumentForm.h"

namespace {

kv::Big5FixupScope big5Fixups;

std::unique_ptr<kv::TdmRadical> NewQuorinDataModule(kv::DocumentWindow* window) {
  auto dm = std::make_unique<kv::TdmQuorin>(window);
  dm->ApplyWindowSettings();
  return dm;
}

// Until the component-group window exists, the head rows are shown in the
// plain document window.
kv::TfrmRadical* NewModuleWindow() {
  auto* w = new kv::TfrmPlainDocument(nullptr, &NewQuorinDataModule);
  w->setObjectName("frmQuorin");
  return w;
}

struct MainBlock {
  MainBlock() { kv::frmRadicalClass = &NewModuleWindow; }
} mainBlock;

}  // namespace
