#pragma once
// libtalus: the application server created in process.
//
// ProgIDs registered by registerTalusClasses() (and by loading libtalus as a
// class library, which exports KvRegisterClasses):
//   TALUS01S.Class1   the server object (Connect, SvrData, WhatIs, ...,
//                     GetProvider("pvdMain" | "pvdColor" | "pvdConSave"))
//   F2WindowS.Class1  the pick-list data server (F2GetData)
//   TalusValidator.Class1  check service (CheckValue, QueryData, QueryMaxSeq)
//   TalusCounter.Class1    counter service (GETCOUNTER, GetSysInfo, GetMessage)
// Every object belongs to one client session (ClientSession.h): remote, the
// authenticated log-in; in process, the host's session that created it, or
// else the object's own, chosen by its first Connect or CompanyID/UserID.
// TALUS01S.Class1 hands out service objects of its session (CreateService).

#include <memory>

#include "platform/ClassRegistry.h"

namespace kv::talus {

inline constexpr const char* kServerProgId = "TALUS01S.Class1";
inline constexpr const char* kPickListProgId = "F2WindowS.Class1";
inline constexpr const char* kValidatorProgId = "TalusValidator.Class1";
inline constexpr const char* kCounterProgId = "TalusCounter.Class1";

void registerTalusClasses(ClassRegistry& registry = ClassRegistry::instance());

std::shared_ptr<Dispatch> createAppServer();
std::shared_ptr<Dispatch> createPickListServer();
std::shared_ptr<Dispatch> createValidator();
std::shared_ptr<Dispatch> createCounter();

}  // namespace kv::talus
