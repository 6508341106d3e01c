// lddomain.h - Domain, the drawing domain an object of the data model belongs to.
#ifndef ZPB_DATAMODEL_LDDOMAIN_H
#define ZPB_DATAMODEL_LDDOMAIN_H

// The data model keeps the value as given and attaches no behaviour to it.
enum Domain { DOMAIN_NONE = 0, DOMAIN_SCHEMATIC = 1 };

#endif  // ZPB_DATAMODEL_LDDOMAIN_H
