#include "core/XGlobal.h"
