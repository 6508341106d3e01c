// lazolvaneschtexts.cpp - holds of the text table's epochs.
#include "schematic/lazolvaneschtexts.h"

#include <utility>

#include "reader/atom.h"

LAZolvaneSchTextHold::LAZolvaneSchTextHold() : epoch(atomhold()) {}

LAZolvaneSchTextHold::LAZolvaneSchTextHold(const LAZolvaneSchTextHold& other) : epoch(other.epoch) {
  atomretain(epoch);
}

LAZolvaneSchTextHold::LAZolvaneSchTextHold(LAZolvaneSchTextHold&& other) noexcept
    : epoch(std::exchange(other.epoch, 0)) {}

LAZolvaneSchTextHold& LAZolvaneSchTextHold::operator=(const LAZolvaneSchTextHold& other) {
  if (this != &other) {
    atomretain(other.epoch);  // first: other may be the last holder of our own epoch
    atomrelease(epoch);
    epoch = other.epoch;
  }
  return *this;
}

LAZolvaneSchTextHold& LAZolvaneSchTextHold::operator=(LAZolvaneSchTextHold&& other) noexcept {
  if (this != &other) {
    atomrelease(epoch);
    epoch = std::exchange(other.epoch, 0);
  }
  return *this;
}

LAZolvaneSchTextHold::~LAZolvaneSchTextHold() { atomrelease(epoch); }
