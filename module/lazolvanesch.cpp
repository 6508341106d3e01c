// lazolvanesch.cpp - LAZolvaneSch: out of line, so that the library exports its members.
#include "module/lazolvanesch.h"

LAZolvaneSch::LAZolvaneSch() = default;

LAZolvaneSch::LAZolvaneSch(const LAZolvaneSch& other) = default;

LAZolvaneSch& LAZolvaneSch::operator=(const LAZolvaneSch& other) = default;

LAZolvaneSch::~LAZolvaneSch() = default;
