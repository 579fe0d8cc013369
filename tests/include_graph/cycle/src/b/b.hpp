#pragma once
#include <vector>

#include "c/c.hpp"
