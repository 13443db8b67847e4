#pragma once
// A scripted walk through the shell that writes screenshots, for machines
// without a display (run.sh under Xvfb) and for the documentation. Each step
// is one entry of the table in Tour.cpp; add a step there to show a window.

#include <QString>
#include <string>

namespace kv {

class WorkCenter;

struct TourOptions {
  QString folder;  // where the PNG files go
  std::string user = "ZHANGSAN";
  std::string password = "demo";
  std::string company = "KVN01";
  std::string program = "BOMI21";
};

// Runs the steps in order; 0 when every step worked, else the number failed.
int runTour(WorkCenter& center, const TourOptions& options);

}  // namespace kv
