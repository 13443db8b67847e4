#pragma once
// The runtime library in one include: text, dates, numbers, time spans,
// code-page text and the log files.

#include "services/CodePageText.h"
#include "services/DateUtils.h"
#include "services/Logs.h"
#include "services/NumberUtils.h"
#include "services/TextUtils.h"
