// lazolvaneschdatatype.cpp - constructors and destructors of the record classes.
#include "schematic/lazolvaneschdatatype.h"

// Defines the defaulted special members of the scope class and of the records derived from
// LBObject out of line; a new record's zeros come from the field initializers in the header.
LAZolvaneSchDatatype::LAZolvaneSchDatatype() = default;
LAZolvaneSchDatatype::LAZolvaneSchDatatype(const LAZolvaneSchDatatype&) = default;
LAZolvaneSchDatatype& LAZolvaneSchDatatype::operator=(const LAZolvaneSchDatatype&) = default;
LAZolvaneSchDatatype::~LAZolvaneSchDatatype() = default;

LAZolvaneSchDatatype::zolvane_inwire_s::zolvane_inwire_s() = default;
LAZolvaneSchDatatype::zolvane_inwire_s::~zolvane_inwire_s() = default;
LAZolvaneSchDatatype::zolvane_incomp_s::zolvane_incomp_s() = default;
// Destroys name but does not free what pins points at, since pins is a raw pointer.
LAZolvaneSchDatatype::zolvane_incomp_s::~zolvane_incomp_s() = default;
LAZolvaneSchDatatype::zolvane_inprop_s::zolvane_inprop_s() = default;
LAZolvaneSchDatatype::zolvane_inprop_s::~zolvane_inprop_s() = default;
