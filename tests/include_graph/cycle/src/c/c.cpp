#include "c/c.hpp"

#include "a/a.hpp"
#include "missing/x.hpp"
#include "local.hpp"
