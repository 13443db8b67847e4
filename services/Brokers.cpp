#include "services/Brokers.h"
