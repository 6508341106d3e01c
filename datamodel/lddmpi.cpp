// lddmpi.cpp - out-of-line members of the two data model interfaces (their vtables live here).
#include "datamodel/lddmpi.h"

LDLibDMPI::LDLibDMPI() = default;
LDLibDMPI::~LDLibDMPI() = default;

LDSchDMPI::LDSchDMPI() = default;
LDSchDMPI::~LDSchDMPI() = default;
