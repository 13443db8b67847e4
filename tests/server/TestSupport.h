#pragma once
// A private data folder for the test run and log-in helpers.

#include <memory>
#include <string>

#include "connection/ConnectArgs.h"
#include "platform/Dispatch.h"

namespace kv::talus::test {

// Points the server at a fresh temporary data folder (once per run).
void useTempDataFolder();

// Creates TALUS01S.Class1 and logs in; fails the test when Connect does not
// answer 0.
std::shared_ptr<Dispatch> login(const std::string& user, const std::string& company,
                                const std::string& account, const std::string& program = "BOMI21");

using ::kv::connectArgs;

}  // namespace kv::talus::test
