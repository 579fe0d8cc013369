#include "c/c.hpp"

#include "a/a.hpp"
#include "local.hpp"
#include "missing/x.hpp"
