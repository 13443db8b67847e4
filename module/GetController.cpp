// The library's one export.
#include <stdexcept>

#include "module/DLLMTCtrller.h"

// Each call builds a new controller through the registered factory; with no factory it raises the
// not-assigned error.
extern "C" __attribute__((visibility("default"))) kv::TDLLBaseController* GetController() {
  if (!kv::DLLControllerClass)
    throw std::runtime_error(kv::NotAssignedMessage("DLLControllerClass"));
  return kv::DLLControllerClass();
}
